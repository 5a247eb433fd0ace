"""The held-out field sets: seeds that no trainer ever renders.

Training uses seeds 0 .. N-1 (N well below a million) and the trainer's
validation uses 1 000 000 .. 1 000 299; the sets below start at 3 000 000.
Each set names its seeds, its overrides and its size in the fixed test (a
committed file that `make test` reads) and in the report.
"""
import field_renderer

NUMBER_SETS = (
    # name, first seed, overrides, fields in the test, fields in the report
    ("16 digits", 3_000_000, {"count": 16}, 100, 600),
    ("15 digits", 3_100_000, {"count": 15}, 50, 300),
    ("19 digits", 3_200_000, {"count": 19}, 50, 300),
    ("held-out font", 3_300_000, {"font": field_renderer.HELD_OUT_FONT}, 40, 300),
)

DATE_SETS = (
    ("dates", 4_000_000, {}, 100, 400),
    ("dates, held-out font", 4_100_000, {"font": field_renderer.HELD_OUT_FONT}, 0, 200),
    ("MM/DD/YY dates", 4_200_000, {"fmt": "MM/DD/YY"}, 0, 200),
)
