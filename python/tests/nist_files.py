"""Test-only builders of small transaction files."""

FS, GS, RS, US = b"\x1c", b"\x1d", b"\x1e", b"\x1f"


def tagged(record_type, fields):
    """A tagged record: LEN (computed, counting its own digits), then the fields (number, bytes) given."""
    body = b""
    for i, (number, value) in enumerate(fields):
        body += b"%d.%03d:" % (record_type, number) + value + (FS if i + 1 == len(fields) else GS)
    rest = len(b"%d.001:" % record_type) + len(GS) + len(body)
    for digits in range(1, 12):
        if len(str(rest + digits)) == digits:
            return b"%d.001:%d" % (record_type, rest + digits) + GS + body
    raise ValueError("record too long")


def cnt(entries):
    out = b"1" + US + str(len(entries)).encode()
    for record_type, idc in entries:
        out += RS + str(record_type).encode() + US + idc.encode()
    return out


def type1(entries):
    return tagged(1, [(2, b"0400"), (3, cnt(entries)), (4, b"TST"), (5, b"20240101"), (7, b"DAI000000"),
                      (8, b"ORI000000"), (9, b"TCN-1"), (11, b"19.69"), (12, b"19.69")])


def gray_image(record_type, idc, width, height, pixels):
    """A tagged image record with uncompressed 8-bit gray pixels."""
    return tagged(record_type, [(2, idc.encode()), (3, b"0"), (4, b"SRC"), (6, str(width).encode()),
                                (7, str(height).encode()), (8, b"1"), (9, b"500"), (10, b"500"),
                                (11, b"NONE"), (12, b"8"), (999, pixels)])


def small_file(name=b"DOE, JOHN", pixels=None, width=4, height=3):
    """Type-1, a Type-2 (IDC 00) with a name, and a Type-14 (IDC 1) with a small gray image."""
    if pixels is None:
        pixels = bytes((7 * i) % 256 for i in range(width * height))
    return (type1([(2, "00"), (14, "1")]) + tagged(2, [(2, b"00"), (30, name)])
            + gray_image(14, "01", width, height, pixels))
