#!/usr/bin/env python3
# Writes the seed inputs under corpus/ (run from this folder). The dispatcher's
# format: byte 0 = firmware (bit 0) and coefficient folder (bits 1-2); then a
# byte below 0x80 is a received block of that many bytes, 0x80 + n an action.
def blk(b):
    out = bytearray()
    for i in range(0, len(b), 127):
        part = b[i:i + 127]
        out += bytes([len(part)]) + part
    return bytes(out)

def h(s):
    return bytes.fromhex(s)

spec = bytes([0, 5]) + bytes((i * 7) & 0xFF for i in range(512))
seeds = {
    'dispatcher/multi_mixed': bytes([0]) + blk(b'hi' + h('0007') + b'j' + h('00030FA088 000405 0001 0002 0000 0041'))
    + bytes([0x84]) + blk(h('0002')) + bytes([0x83, 0x03, 0xE8]) + blk(h('0002 0001'))
    + bytes([0x80, ord('a'), 0x80, 0]) + blk(h('0001 0001')) + bytes([0x88]) + blk(h('0001 0001 0001')),
    'dispatcher/spectrum': bytes([0]) + blk(h('000312344000') + spec + b'z' + h('000401')),
    'dispatcher/single_mute': bytes([1]) + blk(b'a' + h('00')) + bytes([0x85]) + blk(h('05') + spec[2:300])
    + blk(spec[300:] + b'b' + h('0001')) + bytes([0x85]) + bytes([0x83, 1, 2]) + blk(h('0002'))
    + bytes([0x8B, 1]) + blk(h('0002')),
    'dispatcher/ring_full': bytes([0]) + bytes([0x81, 0xFF]) + blk(h('0001') * 150) + bytes([0x89, 0x82])
    + blk(h('0001 0001')),
    'dispatcher/call_sign': bytes([0]) + bytes([0x80, ord('x')] * 3) + blk(h('0001') * 3) + bytes([0x87, 2, 1])
    + blk(h('0002')) + bytes([0x87, 0, 0]) + blk(h('0002')) + bytes([0x87, 0xFF, 3]) + blk(h('0002'))
    + bytes([0x80, ord('q')]) + blk(h('0001')),
    'text_file/coefficients': b'1.0\r\n-0.5\r\n',
    'text_file/tenth': b'0.1\r\n',
    'text_file/notation': b' \t+2.5E-1 ; gain\r\n-.5\r\n5.\r\n1e39\r\n1e-45\r\n\r\n',
    'text_file/line_feeds': b'1\n2\n3\n',
    'text_file/station': b'3\r\nn0call\r\n~\r\n',
    'text_file/station_blank': b' 2 word\r\nN0 CALL\r\n\r\n',
    'text_file/end_mark': b'7\r\nab\x1a~\r\n',
    'text_file/bad': b'COM2\r\nabc\r\n',
}
for folder in (0, 2, 4, 6):  # good, missing, broken, mixed coefficient files
    s = bytes([folder])
    for k in range(15):
        s += bytes([0x8B, k]) + blk(h('0002'))
    s += bytes([0x8A, 15, 1, 0x86, 0x1E]) + blk(h('0002')) + bytes([0x86, 0x1F]) + blk(h('0001'))
    seeds['dispatcher/uploads_%d' % folder] = s

for name, data in seeds.items():
    with open('corpus/' + name, 'wb') as f:
        f.write(data)
