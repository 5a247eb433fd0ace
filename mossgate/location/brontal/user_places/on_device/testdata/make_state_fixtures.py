#!/usr/bin/env python3
"""Encodes detector states and counters with the Python protobuf runtime, as
test fixtures independent of the C++ code under test.

Each case has the stored state handed in (".in"), the state the detector must
serialize after loading it (".state") and its counters (".counters").

Usage: make_state_fixtures.py OUTPUT_HEADER
"""
import sys

from location.brontal.user_places.on_device.proto import detector_pb2 as d
from location.brontal.user_places.on_device.proto import time_histogram_pb2 as th


def fresh_state():
    state = d.DetectorState()
    state.version = 2
    state.bucket_minutes = 60
    return state


def counters(values=None):
    values = values or {}
    message = d.DetectorLogCounters()
    for index in sorted(values):
        counter = message.counters.add()
        counter.type = index
        counter.count = values[index]
    return message


def cluster(index=None, solar_offset=3600, place_type=None, lat=473000000, lng=85000000):
    c = d.Cluster()
    c.location.latitude_e7 = lat
    c.location.longitude_e7 = lng
    c.location.marker = 1
    c.state.solar_offset_s = solar_offset
    c.state.weight_sum = 4
    c.state.first_start_s = 1700000000
    c.state.last_end_s = 1700030000
    c.features.total_s = 30000
    c.features.days = 1
    if index is not None:
        c.index = index
    if place_type is not None:
        c.place_type = place_type
    return c


def state_with(version, clusters, **fields):
    state = d.DetectorState()
    state.version = version
    state.segmenter_state.int2 = 9
    report = state.segmenter_state.reports.add()
    report.location.latitude_e7 = 1
    report.source_type = 3
    for c in clusters:
        state.clusters.add().CopyFrom(c)
    for name, value in fields.items():
        setattr(state, name, value)
    return state


def cases():
    none = counters()
    rejected = counters({5: 1})
    out = {}

    out["empty"] = (d.DetectorState(), fresh_state(), none)

    v3 = state_with(3, [cluster(0)], bucket_minutes=30)
    out["version3"] = (v3, fresh_state(), rejected)
    out["version3_strict"] = (v3, fresh_state(), none)

    v1 = state_with(1, [cluster(0), cluster(None, lng=85100000)], bucket_minutes=15)
    upgraded = d.DetectorState()
    upgraded.CopyFrom(v1)
    upgraded.version = 2
    upgraded.bucket_minutes = 60
    upgraded.clusters[1].index = 1
    out["version1"] = (v1, upgraded, none)
    out["version1_strict"] = (v1, fresh_state(), none)

    v2_missing_index = state_with(2, [cluster(0), cluster(None)], bucket_minutes=60)
    out["version2_missing_index"] = (v2_missing_index, fresh_state(), rejected)

    at_limit = state_with(2, [cluster(0, solar_offset=43200), cluster(1, solar_offset=-43200)],
                          bucket_minutes=60)
    out["solar_offset_at_limit"] = (at_limit, at_limit, none)
    past_limit = state_with(2, [cluster(0), cluster(1, solar_offset=43201)], bucket_minutes=60)
    out["solar_offset_past_limit"] = (past_limit, fresh_state(), rejected)

    no_cluster_state = state_with(2, [cluster(0)], bucket_minutes=60)
    no_cluster_state.clusters[0].ClearField("state")
    out["cluster_without_state"] = (no_cluster_state, fresh_state(), rejected)

    zero_buckets = state_with(2, [cluster(0)], bucket_minutes=0)
    out["zero_bucket_minutes"] = (zero_buckets, fresh_state(), rejected)

    homes = state_with(2, [cluster(0, place_type=1), cluster(1, place_type=2)], bucket_minutes=60,
                       home_cluster_index=0, work_cluster_index=1)
    out["home_and_work"] = (homes, homes, none)
    home_elsewhere = state_with(2, [cluster(0, place_type=1), cluster(1)], bucket_minutes=60,
                                home_cluster_index=1)
    out["home_type_at_other_index"] = (home_elsewhere, fresh_state(), rejected)
    home_past_end = state_with(2, [cluster(0), cluster(1)], bucket_minutes=60,
                               home_cluster_index=2)
    out["home_index_past_end"] = (home_past_end, fresh_state(), rejected)
    work_negative = state_with(2, [cluster(0)], bucket_minutes=60, work_cluster_index=-1)
    out["work_index_negative"] = (work_negative, fresh_state(), rejected)
    index_without_clusters = state_with(2, [], bucket_minutes=60, home_cluster_index=0)
    out["home_index_without_clusters"] = (index_without_clusters, fresh_state(), rejected)

    # Unknown enum value 5 for place_type, and fields no version defines.
    unknown = state_with(2, [cluster(0)], bucket_minutes=60)
    raw = bytearray(unknown.SerializeToString())
    extra_cluster = cluster(1).SerializeToString() + bytes([0x28, 0x05])  # place_type = 5
    raw += bytes([0x1a, len(extra_cluster)]) + extra_cluster          # clusters, field 3
    raw += bytes([0xf8, 0x06, 0x2a])                                    # field 111 = 42
    unknown = d.DetectorState.FromString(bytes(raw))
    out["unknown_fields"] = (unknown, unknown, none)

    return out


def histogram_cases():
    histogram = th.TimeHistogram()
    histogram.type = 1
    histogram.start_minute = 480
    histogram.bucket_minutes = 60
    histogram.values.extend([25, 50, 25, 300])
    transition = d.Transition()
    transition.from_type = 1
    transition.to_type = 2
    transition.percent = 7
    transition.peak_histogram.CopyFrom(histogram)
    metadata = d.Place.Metadata()
    metadata.days = 12
    return [("histogram", histogram), ("transition", transition), ("place_metadata", metadata)]


def literal(data):
    return '"' + "".join("\\x%02x" % b for b in data) + '"'


def main():
    lines = [
        "// Generated by make_state_fixtures.py; do not edit.",
        "#include <string>",
        "#include <utility>",
        "#include <vector>",
        "struct StateFixture {",
        "  const char* name;",
        "  std::string stored;",
        "  std::string state;",
        "  std::string counters;",
        "};",
        "inline std::vector<StateFixture> StateFixtures() {",
        "  return {",
    ]
    for name, (stored, state, counts) in sorted(cases().items()):
        parts = []
        for message in (stored, state, counts):
            data = message.SerializeToString()
            parts.append("std::string(%s, %d)" % (literal(data), len(data)))
        lines.append('      {"%s", %s},' % (name, ", ".join(parts)))
    lines += ["  };", "}"]
    lines += ["inline std::vector<std::pair<const char*, std::string>> HistogramFixtures() {",
              "  return {"]
    for name, message in histogram_cases():
        data = message.SerializeToString()
        lines.append('      {"%s", std::string(%s, %d)},' % (name, literal(data), len(data)))
    lines += ["  };", "}", ""]
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
