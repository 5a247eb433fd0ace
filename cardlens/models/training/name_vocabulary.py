"""The words that rendered cardholder names are made of.

The lists are our own: common given names and surnames written out here,
no outside data. Every fifth word of each list (in the order below) is held
out: held-out names are made of held-out words only, so neither the name
network nor the language model ever sees a held-out name or word.
"""

GIVEN_NAMES = """
AARON ABEL ADA ADAM ADELE ADRIAN AGNES AIDAN ALAN ALBERT ALEXANDER ALEXIS
ALICE ALMA AMELIA AMOS ANDREA ANDREW ANGELA ANITA ANNA ANNE ANTON APRIL
ARTHUR ASHLEY AUDREY AUGUST BARBARA BEATRICE BELLA BENJAMIN BERNARD BETTY
BLAKE BONNIE BORIS BRENDA BRIAN BRUCE BRUNO CAMILLE CARL CARLA CAROL
CAROLINE CECILIA CHARLES CHARLOTTE CHLOE CHRISTINA CLAIRE CLARA CLAUDE
COLIN CONNOR DAISY DALE DANIEL DARIA DAVID DEAN DEBORAH DENNIS DIANA
DOMINIC DONALD DORA DOUGLAS EDGAR EDITH EDWARD ELENA ELIAS ELISE ELLA
EMIL EMILY EMMA ERIC ERIKA ERNEST ESTHER EUGENE EVA EVELYN FELIX FIONA
FRANCES FRANK FREDERICK GABRIEL GAIL GEORGE GERALD GINA GLORIA GORDON
GRACE GREGORY HANNAH HAROLD HARVEY HAZEL HECTOR HELEN HENRY HOLLY HUGO
IAN IDA IRENE ISAAC ISABEL IVAN JACK JACOB JAMES JANE JASMINE JASON JEAN
JENNIFER JEROME JESSICA JOAN JOEL JOHN JONAS JOSEPH JOY JUDITH JULIA
JULIAN JUNE KAREN KATE KEITH KELLY KEVIN KIRA LARA LAURA LEAH LEO LEON
LEWIS LILY LINDA LIAM LOUIS LUCAS LUCY LUKE LYDIA MABEL MARCUS MARGARET
MARIA MARIE MARK MARTHA MARTIN MARY MATTHEW MAX MAYA MELISSA MIA MICHAEL
MILES MIRIAM MOLLY MONICA NADIA NAOMI NATHAN NEIL NICOLE NINA NOAH NORA
OLIVER OLIVIA OSCAR OTTO PAMELA PATRICK PAUL PAULA PETER PHILIP PHOEBE
QUINN RACHEL RALPH RAYMOND REBECCA RICHARD RITA ROBERT ROGER ROSA ROSE
RUBY RUTH RYAN SALLY SAMUEL SANDRA SARAH SEAN SIMON SOFIA SOPHIE STELLA
STEPHEN SUSAN SYLVIA TERESA THEODORE THOMAS TINA TOBIAS TRACY URSULA
VALERIE VERA VICTOR VINCENT VIOLET WALTER WANDA WENDY WILLIAM YVONNE
ZACHARY ZOE
""".split()

SURNAMES = """
ABBOTT ACKERMAN ADAMS ALLEN ANDERSEN ARCHER ARMSTRONG ATKINS BAILEY BAKER
BALDWIN BARNES BARTON BAUER BECK BECKER BELL BENNETT BERG BISHOP BLACK
BOYD BRADLEY BRANDT BROOKS BROWN BRYANT BURKE BURNS BUTLER CAMPBELL
CARLSON CARTER CHAPMAN CLARK COLE COLEMAN COLLINS COOPER CRAWFORD CROSS
DANIELS DAVIES DAWSON DIXON DOYLE DUNCAN DUNN EDWARDS ELLIS EVANS FARMER
FERGUSON FISCHER FISHER FLEMING FLETCHER FORD FOSTER FOX FRANKLIN FRASER
FULLER GARDNER GIBSON GILBERT GRAHAM GRANT GRAY GREEN GRIFFIN HALE HALL
HAMILTON HANSEN HARDY HARPER HARRIS HART HAYES HENDERSON HILL HOFFMANN
HOLMES HOWARD HUDSON HUGHES HUNT HUNTER JACKSON JAMESON JENKINS JENSEN
JOHNSON JONES JORDAN KELLER KENNEDY KING KLEIN KNIGHT KOCH KRAUSE LAMBERT
LANE LARSEN LAWRENCE LAWSON LEE LEWIS LINDQVIST LLOYD LONG LOPEZ LUND
MARSH MARSHALL MARTINEZ MASON MATTHEWS MEYER MILLER MITCHELL MOORE MORGAN
MORRIS MURPHY MURRAY NELSON NEWMAN NIELSEN NOVAK OLSEN OWEN PALMER PARKER
PATTERSON PAYNE PEARSON PERRY PETERS PHILLIPS PIERCE PORTER POWELL PRICE
QUINLAN RAMSEY REED REID REYES RICHTER RILEY ROBERTS ROBINSON ROGERS ROSS
RUSSELL RYAN SANDERS SCHMIDT SCHNEIDER SCHULZ SCOTT SHAW SIMMONS SIMPSON
SINCLAIR SMITH SNYDER SPENCER STEVENS STEWART STONE SULLIVAN SUTTON TAYLOR
THOMPSON TUCKER TURNER WAGNER WALKER WALLACE WALSH WARD WARREN WATSON
WEBB WEBER WELLS WEST WHEELER WHITE WILLIAMS WILSON WOLF WOOD WRIGHT
YOUNG ZIMMERMAN
""".split()

TITLES = ("MR.", "MRS.", "MS.", "DR.")
INITIALS = "ABCDEFGHIJKLMNOPRSTVW"
# Longest name rendered: 26 positions fit the recognizer, and the field
# must hold the name at the smallest pitch.
MAX_NAME_LENGTH = 24


HELD_OUT_GIVEN = GIVEN_NAMES[4::5]
HELD_OUT_SURNAMES = SURNAMES[4::5]
# A word on both lists (LEWIS, RYAN) held out on one is held out on both.
_HELD_OUT = set(HELD_OUT_GIVEN) | set(HELD_OUT_SURNAMES)
TRAIN_GIVEN = [w for w in GIVEN_NAMES if w not in _HELD_OUT]
TRAIN_SURNAMES = [w for w in SURNAMES if w not in _HELD_OUT]
# Development words: among the training words, every fourth one. The
# decoding weights are chosen on names of these words read with a language
# model built without them, as held-out names are read with one that never
# saw their words.
DEV_GIVEN = TRAIN_GIVEN[3::4]
DEV_SURNAMES = TRAIN_SURNAMES[3::4]
_DEV = set(DEV_GIVEN) | set(DEV_SURNAMES)
POOLS = {
    "train": (TRAIN_GIVEN, TRAIN_SURNAMES),
    "held_out": (HELD_OUT_GIVEN, HELD_OUT_SURNAMES),
    "dev": (DEV_GIVEN, DEV_SURNAMES),
    "train_without_dev": ([w for w in TRAIN_GIVEN if w not in _DEV],
                          [w for w in TRAIN_SURNAMES if w not in _DEV]),
}


# Pseudo-words: made-up letter strings with the lengths of the training
# words, so that the network learns each letter by its shape rather than by
# the training words' letter sequences. Their letters follow the training
# words' letter frequencies mixed half and half with uniform ones, so that
# rare letters (Q, X, Z, W, V) come up often enough to learn.
PSEUDO_POOL = "pseudo"
PSEUDO_UNIFORM_SHARE = 0.5
PSEUDO_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def _letter_probabilities(words, uniform_share):
    counts = {c: 0 for c in PSEUDO_ALPHABET}
    for w in words:
        for c in w:
            counts[c] += 1
    total = sum(counts.values())
    return [(1.0 - uniform_share) * counts[c] / total + uniform_share / len(PSEUDO_ALPHABET)
            for c in PSEUDO_ALPHABET]


PSEUDO_LETTER_PROBABILITIES = _letter_probabilities(TRAIN_GIVEN + TRAIN_SURNAMES,
                                                    PSEUDO_UNIFORM_SHARE)


def pseudo_word(rng, like):
    """A made-up word as long as a word drawn from `like`, never a held-out word
    (a held-out name must stay unseen by the network, letter for letter)."""
    length = len(_pick(rng, like))
    while True:
        letters = rng.choice(len(PSEUDO_ALPHABET), length, p=PSEUDO_LETTER_PROBABILITIES)
        word = "".join(PSEUDO_ALPHABET[int(k)] for k in letters)
        if word not in _HELD_OUT:
            return word


def _pick(rng, words):
    return words[int(rng.integers(0, len(words)))]


def _word_picker(rng, held_out, pool):
    """word(kind) for kind "given", "surname" or "either": a word of the pool's
    lists, or for the pseudo-word pool a made-up word of such a word's length."""
    if pool == PSEUDO_POOL:
        lists = {"given": TRAIN_GIVEN, "surname": TRAIN_SURNAMES,
                 "either": TRAIN_GIVEN + TRAIN_SURNAMES}
        return lambda kind: pseudo_word(rng, lists[kind])
    given, surnames = POOLS[pool or ("held_out" if held_out else "train")]
    lists = {"given": given, "surname": surnames, "either": given + surnames}
    return lambda kind: _pick(rng, lists[kind])


def draw_name(rng, held_out=False, pool=None):
    """An uppercase name of one to four words with '.', '-' and blanks, of
    the training words, the held-out words, the words of `pool` (a key of
    POOLS) or, with pool PSEUDO_POOL, pseudo-words."""
    word = _word_picker(rng, held_out, pool)
    while True:
        surname = word("surname")
        if rng.random() < 0.1:
            surname += "-" + word("surname")
        kind = rng.random()
        if kind < 0.05:
            words = [word("either")]
        elif kind < 0.55:
            words = [word("given"), surname]
        elif kind < 0.70:
            words = [word("given"), _pick(rng, INITIALS) + ".", surname]
        elif kind < 0.80:
            words = [word("given"), word("given"), surname]
        elif kind < 0.88:
            words = [_pick(rng, TITLES), word("given"), surname]
        elif kind < 0.94:
            words = [_pick(rng, TITLES), word("given"), _pick(rng, INITIALS) + ".", surname]
        else:
            words = [word("given"), _pick(rng, INITIALS) + ".", _pick(rng, INITIALS) + ".",
                     surname]
        name = " ".join(words)
        if 4 <= len(name) <= MAX_NAME_LENGTH:
            return name
