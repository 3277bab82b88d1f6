"""What the table generators share: reading the standard's TSV files, C string
literals, and the command line that writes a table source or checks that the
committed one is still what the TSV files give."""
import os
import sys


def read_tsv(path):
    """The rows of a TSV file as dicts keyed by its header (short rows padded)."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    header = lines[0].split("\t")
    rows = []
    for line in lines[1:]:
        cells = line.split("\t")
        cells += [""] * (len(header) - len(cells))
        rows.append(dict(zip(header, cells)))
    return rows


def c_string(text):
    """A C string literal holding the UTF-8 bytes of text."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif byte < 0x20 or byte > 0x7E:
            out.append('\\x%02x""' % byte)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def main(argv, usage, render):
    """GENERATOR [--check] STANDARD_DIR OUT: writes render(STANDARD_DIR) to
    OUT, or with --check exits 0 when OUT holds it, 1 when it differs and 77
    when STANDARD_DIR has no tables (the caller skips)."""
    check = argv[1:2] == ["--check"]
    args = argv[2:] if check else argv[1:]
    if len(args) != 2:
        sys.stderr.write(usage)
        return 2
    standard, out = args
    if not os.path.isfile(os.path.join(standard, "fields.tsv")):
        print("no tables in %s: the committed output is not compared with them" % standard)
        return 77
    text = render(standard)
    if check:
        with open(out, encoding="utf-8") as f:
            if f.read() != text:
                print("%s is not what %s gives: run %s %s %s" % (out, standard, argv[0], standard, out))
                return 1
        print("%s matches %s" % (out, standard))
        return 0
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0
