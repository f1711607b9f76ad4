"""Reading raw PBM (P4) images as netpbm, poppler and quilo-sim write them."""


def p4_header(data):
    """(width, height, offset of the first row) of a P4 image; comments are passed over."""
    assert data[:2] == b"P4", data[:16]
    fields = []
    pos = 2
    while len(fields) < 2:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    return fields[0], fields[1], pos + 1


def p4_rows(data):
    """(width, rows as bytes objects of (width + 7) // 8 bytes each) of a P4 image."""
    width, height, pos = p4_header(data)
    stride = (width + 7) // 8
    return width, [data[pos + y * stride:pos + (y + 1) * stride] for y in range(height)]
