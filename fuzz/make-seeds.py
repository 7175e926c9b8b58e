# Writes the seed corpora under corpus/ (run from anywhere).
import os
import struct
here = os.path.dirname(os.path.abspath(__file__))
os.chdir(os.path.join(here, 'corpus'))
def gbk(text, eol='\r\n'):
    return text.replace('\n', eol).encode('gbk')

layouts = {
'two-types.ini': gbk('''[R_Modify]
TypeNumber=2
TypeName0=人物
TypeDataItem0=4
data(0,0)=1 1 10 1 1 -1 姓名 "人物的名字"
data(0,1)=1 1 2 0 0 -1 等级 等级
data(0,2)=1 1 2 0 0 -1 生命 "当前生命"
data(0,3)=1 1 2 0 0 1 武器 "装备的武器"
TypeName1=武器
TypeDataItem1=2
data(1,0)=1 1 12 1 1 -1 名称 "武器名称"
data(1,1)=1 1 2 0 0 -1 攻击 攻击力
'''),
'groups-hex.ini': gbk('''; 物品栏：每个人物带三组物品
[R_Modify]
TypeNumber=0x3
TypeName0=人物
TypeDataItem0=3
data(0,0)=1 1 8 1 1 -1 名字 "名字 (繁体)"
data(0,1)=3 2 2 0 0 2 物品 物品编号
data(0,2)=0 0 2 0 0 -1 数量 物品数量
TypeName1=门派
TypeDataItem1=1
data(1,0)=1 1 16 1 1 -1 "门派 名称" "说明 ""引号"""
TypeName2=物品
TypeDataItem2=2
data(2,0)=1 1 20 1 1 -1 名称 物品名称
data(2,1)=2 1 2 0 0 -1 效果 "效果值"
'''),
'refused-cr.ini': gbk('''[r_modify]
typenumber=3
typename0=空类型
typedataitem0=0
TypeName1=正常
TypeDataItem1=1
data(1,0)=1 1 2 0 0 -1 HP 生命
TypeName2=负数
TypeDataItem2=1
data(2,0)=-1 2 2 0 0 -1 坏 坏行
''', '\r'),
'errors.ini': gbk('''[R_Modify]
TypeNumber=2
TypeName0=短组
TypeDataItem0=2
data(0,0)=2 3 2 0 0 -1 A 甲
data(0,1)=0 0 2 0 0 -1 B 乙
TypeName1=坏数
TypeDataItem1=1
data(1,0)=1 1 2x 0 0 -1 C 丙
''', '\n'),
'duplicates.ini': gbk('''[R_Modify]
TypeNumber=1
TypeNumber=9
TypeName0="  有引号  "
TypeDataItem0=1
data(0,0)=1 1 4 1 1 -1 名字 说明 多余 的 词
[Other]
TypeNumber=5
[R_Modify]
TypeName1=看不见
'''),
}
layouts['utf16.ini'] = b'\xff\xfe' + '''[R_Modify]
TypeNumber=1
TypeName0=人物
TypeDataItem0=1
data(0,0)=1 1 2 0 0 -1 HP 生命
'''.replace('\n', '\r\n').encode('utf-16-le')
layouts['pair-layout.ini'] = open(os.path.join(here, 'PairLayout.ini'), 'rb').read()
# The checker reads the same layouts, and a few that its checks are about.
checks = dict(layouts)
checks['findings.ini'] = gbk('''TypeName3=外面
[R_Modify]
TypeNumber=2
TypeName0=人物
TypeDataItem0=4
data(0,0)=1 1 10 1 2 5 名字 "说明
data(0,1)=2 2 2 0 0 -1 甲 a
data(0,2)=0 0 4 0 0 -1 乙 b c d e
data(0,3)=0 0 2 0 0 -1 丙 c
data(0, 4)=1 1 2 0 0 -1 x y
TypeDataltem1=1
data(0,1)=1 1 2 0 0 -1 又 一次
data(1,0)=1 1 2 0 1 0 名 名
data(1,1)=1 1 2 0 1 0 名 名
TypeNumber 3
[R_Modify]
TypeNumber=5
''')
for name, data in layouts.items():
    open('layout/' + name, 'wb').write(data)
os.makedirs('check', exist_ok=True)
for name, data in checks.items():
    open('check/' + name, 'wb').write(data)

profiles = {
 'layout-typename.txt': b'R_Modify=TypeName0\n' + layouts['two-types.ini'],
 'layout-data.txt': b'r_modify= data(0,1) \n' + layouts['groups-hex.ini'],
 'quotes.txt': b'S=k\n' + gbk('''[S]
k="  spaced  "
'x y'='x'
k2=""x""
'''),
 'long-gbk.txt': b'S=k\n[S]\r\nk=' + '名'.encode('gbk') * 1100 + b'\r\n',
 'utf16.txt': b'R_Modify=TypeName0\n' + layouts['utf16.ini'],
 'utf8-bom.txt': b'R_Modify=TypeNumber\n\xef\xbb\xbf[R_Modify]\r\nTypeNumber=1\r\n',
 'gbk-brackets.txt': b'\x81\x5d=K\n[\x81\x5d]\r\n[\x81\x5d\r\nk=v\r\n',
}
for name, data in profiles.items():
    open('profile/' + name, 'wb').write(data)

# Pairs for PairLayout.ini: record sizes 8, 8, 0, 3.
def pair(name, counts, idx=None, grp=None):
    sizes = [8, 8, 0, 3]
    ends, total = [], 0
    for size, count in zip(sizes, counts):
        total += size * count
        ends.append(total)
    if idx is None:
        idx = b''.join(struct.pack('<i', e) for e in ends)
    if grp is None:
        grp = bytes((i * 37 + 11) & 0xFF for i in range(total))
    open('pair/' + name, 'wb').write(bytes([len(idx)]) + idx + grp)

pair('one-each.bin', [1, 1, 0, 2])
pair('empty.bin', [0, 0, 0, 0])
pair('many.bin', [3, 0, 0, 5])
pair('half-record.bin', [1, 1, 0, 0], idx=struct.pack('<iiii', 12, 16, 16, 16))
pair('short-grp.bin', [2, 0, 0, 0], grp=bytes(15))
pair('short-idx.bin', [1, 0, 0, 0], idx=struct.pack('<iii', 8, 8, 8))
pair('backwards.bin', [2, 0, 0, 0], idx=struct.pack('<iiii', 16, 8, 8, 16))

# Documents for DocumentFuzz.cpp: a mode byte, the tables (or a setting.ini),
# the blocks, then operations, each a byte and its operands.
class Doc:
    def __init__(self, mode):
        self.out = bytearray([mode])
    def byte(self, *values):
        self.out += bytes(v & 0xFF for v in values)
        return self
    def raw(self, data):
        self.out += data
        return self
    def text(self, data):  # a length byte, then the bytes
        return self.byte(len(data)).raw(data)
    def index(self, v):  # near values as -1..limit, far ones by their slot
        far = [-2**31, -2**31 + 1, -2, 2**31 - 1, 2**31 - 2, 1 << 16, 1 << 30, -(1 << 16)]
        return self.byte(0xF8 + far.index(v)) if v in far else self.byte(0, v + 1)
    def op(self, code, *indexes):
        self.byte(code)
        for v in indexes:
            self.index(v)
        return self
    def save(self, name):
        open('document/' + name, 'wb').write(bytes(self.out))

WIDTH = {0: 0, 1: 1, 2: 2, 4: 6, 3: 8, 5: 9, 8: 10, 10: 11, 12: 12, 16: 13}
def tables(d, types):
    # types: (name, size code, [(width code, is text, is label, ref, place, name)])
    d.byte(len(types) - 1)
    for name, size_code, fields in types:
        d.text(name.encode('gbk')).byte(size_code, len(fields))
        for width, is_text, is_label, ref, place, fname in fields:
            d.byte(width, is_text + 1, is_label + 1, ref + 2, place).text(fname.encode('gbk'))

def big5(text, size):
    return text.encode('big5').ljust(size, b'\0')

def record(*parts):
    return b''.join(parts)

def le16(v):
    return struct.pack('<h', v)

people_and_weapons = [
    ('人物', 0xFF, [(WIDTH[8], 1, 1, -1, 0, '名字'), (WIDTH[2], 0, 0, -1, 0, 'HP'),
                    (WIDTH[2], 0, 0, 1, 0, '武器'), (WIDTH[2], 0, 0, -1, 0, '等级')]),
    ('武器', 0xFF, [(WIDTH[6 if False else 12], 1, 1, -1, 0, '名称'), (WIDTH[2], 0, 0, -1, 0, '攻击')]),
]
people = [record(big5('張三', 8), le16(100), le16(1), le16(3)),
          record(big5('李四', 8), le16(-5), le16(-1), le16(32767)),
          record(big5('王五', 8), le16(7), le16(9), le16(0))]
weapons = [record(big5('長劍', 12), le16(30)), record(big5('短刀', 12), le16(12))]

def blocks(d, per_type):
    for recs in per_type:
        d.byte(len(recs)).raw(b''.join(recs))

def every_operation(d):
    d.op(0, 0, 1).op(0, 1, 1).op(1, 0).op(2, 0, 0, 2).op(2, 0, 1, 2).op(2, 0, 2, 2)
    d.op(2, 0, 0, 0).op(3, 0, 0, 0)
    d.op(4, 0, 1, 1).byte(3, 1, 1).byte(123, 0)           # " -123"
    d.op(5, 1, 0, 0).text('长剑'.encode('gbk')).byte(1)      # typed simplified, stored Big5
    d.op(6, 0, 1).byte(3 + 2, 0)                             # three copies of record 1
    d.op(6, 1, -1).byte(2 + 2, 1)                            # numbered over a text field
    d.op(7, 0, 2).byte(0)
    d.op(8, 0, 0, 2).byte(0xC0 + 5).byte(0 + 1).raw(b'\xff' * 8)  # +2 over all
    d.op(8, 0, 0, 2).byte(0xC0).byte(3 + 1).raw(b'\xff' * 8)      # / 0
    d.op(8, 0, 2, 0).byte(0xC0 + 4).byte(4 + 1).raw(b'\x04' + b'\0' * 7)  # empty range
    d.op(9).text('長劍'.encode('big5') + b'\0x')

d = Doc(0)
tables(d, people_and_weapons)
blocks(d, [people, weapons])
every_operation(d)
d.save('direct-blocks.bin')

for name, spoil in (('pair-files.bin', [0]), ('pair-spoilt.bin', [1, 0, 3]),
                    ('pair-short.bin', [2])):
    d = Doc(2)
    tables(d, people_and_weapons)
    blocks(d, [people, weapons])
    d.byte(*spoil)
    every_operation(d)
    d.save(name)

ini = layouts['two-types.ini']
d = Doc(3).byte(len(ini) & 0xFF, len(ini) >> 8).raw(ini)
blocks(d, [[record(big5('張三', 10), le16(1), le16(2), le16(1)),
            record(big5('李四', 10), le16(3), le16(4), le16(5))],
           [record(big5('長劍', 12), le16(30))]])
d.byte(0)
every_operation(d)
d.save('ini-pair.bin')

# Tables no layout reader makes: no record size, a negative one, widths of 3
# and of 2**31-1, offsets past the record, a reference to a missing type.
d = Doc(0)
tables(d, [
    ('空', 0, [(WIDTH[2], 0, 1, -1, 0, 'A')]),
    ('负', 0xF8, [(WIDTH[2], 0, 0, -1, 0, 'B')]),
    ('怪', 6, [(WIDTH[3], 0, 0, -1, 0, 'C3'), (0xE3, 1, 1, -1, 0x82, 'MAX'),
               (WIDTH[2], 0, 0, 4, 0x82 + 4, 'REF'), (WIDTH[2], 0, 0, -1, 0x82 + 2, 'V'),
               (WIDTH[2], 0, 0, -1, 0xF6, 'PAST'),
               (WIDTH[4], 2, 0, -1, 0x80, '名字长过十六个字节')]),
    ('三', 4, [(WIDTH[1], 0, 0, -1, 0, 'B1'), (WIDTH[3], 0, 0, -1, 0, 'N')]),
])
blocks(d, [[bytes(range(6)), bytes(range(6, 12))], [b'abcd', b'\x80\x00\xff\x7f']])
d.op(2, 2, 0, 0).op(2, 2, 1, 2).op(2, 2, 0, 1).op(2, 2, 0, 3).op(2, 2, 0, 4).op(2, 3, 0, 0)
d.op(2, 3, 1, 1).op(3, 3, 1, 1).op(3, 3, 1, 0).op(3, 2, 0, 5).op(0, 2, 1).op(0, 0, 0).op(1, 3).op(1, -1).op(0, 2**31 - 1, -2**31)
d.op(4, 3, 0, 1).byte(0).raw(struct.pack('<i', 5))         # a number into 3 bytes
d.op(4, 3, 0, 0).byte(0).raw(struct.pack('<i', -300))      # cut to one byte
d.op(4, 2, 1, 2).byte(1).raw(struct.pack('<i', -1))         # past 32 bits
d.op(4, 2, 1, 2).byte(2).raw(struct.pack('<I', 0xFFFF8000)).byte(3)  # 0xFFFF8000
d.op(4, 2, 0, 3).byte(4).byte(7, 0, ord('x'))               # "7x"
d.op(4, 2, 0, 3).byte(5).text(b'$7fFf')
d.op(5, 2, 1, 5).text(b'\xa4\xa4\xa4\xe5\xa6\xb8').byte(0)  # longer than 4 bytes
d.op(6, 0, -1).byte(1 + 2, 0).op(6, 1, 0).byte(64 + 2, 0)   # no record size
d.op(6, 3, 0).byte(2 + 2, 1).op(6, 3, 5).byte(1 + 2, 0).op(6, 2, 1).byte(0 + 2, 0)
d.op(6, 2, -2).byte(64 + 2, 1)
d.op(7, 2, 2).byte(1).op(7, 0, 0).byte(0).op(7, 3, -2**31).byte(0)
for op in range(-1, 6):
    d.op(8, 2, 0, 1).byte(0xC0 + op % 6).byte(op + 1).raw(b'\xef' + b'\xff' * 7)
d.op(8, 2, 0, 1).byte(0xC0).byte(3 + 1).raw(b'\xff' * 8)      # a checked field past the record
d.op(8, 2, -1, 0).byte(0xC2).byte(4 + 1).raw(b'\x04' + b'\0' * 7)
d.op(9).text(b'\x80\x81\xfe\xff\xa4')
d.save('odd-tables.bin')

# A layout that stops at a malformed data line: the tables read so far stay,
# with slots that no line filled.
ini = layouts['errors.ini']
d = Doc(1).byte(len(ini) & 0xFF, len(ini) >> 8).raw(ini)
d.byte(2).raw(bytes(range(24)))
d.op(2, 0, 0, 0).op(2, 0, 1, 1).op(3, 0, 0, 1).op(4, 0, 1, 0).byte(0).raw(struct.pack('<i', 9))
d.op(6, 0, 0).byte(3, 1).op(6, 1, 0).byte(3, 0).op(7, 0, 1).byte(1)
d.op(8, 0, 0, 2).byte(0xC1).byte(1).raw(b'\xff' * 8).op(0, 0, 2).op(1, 0)
d.save('ini-error.bin')

# An edit session (mode bit 2) over the same tables: a field, a batch, an
# append and a delete, then undo and redo through them, and an edit that cuts
# off what was undone.
def session_field(d, t, k, f, value):
    d.byte(0).index(t).byte(0).index(k).index(f).byte(1, 0).raw(struct.pack('<i', value)).byte(0)

d = Doc(4)
tables(d, people_and_weapons)
blocks(d, [people, weapons])
d.byte(1)                                                   # the default bound
session_field(d, 0, 1, 1, 300)
d.byte(0).index(0).byte(1, 1, 0).raw(struct.pack('<i', 5))  # ＋ 5 …
d.byte(1).index(0).index(0).byte(1).index(2).byte(3).index(1).index(2).index(3)  # … over 0..2
d.byte(0).index(1).byte(2, 3).index(1).byte(0)              # two weapons, copies of record 1
d.byte(0).index(1).byte(3, 1).index(2)                      # cut two of them
d.byte(6, 6, 6, 6, 6, 7, 7)                                 # back past the start, forth twice
session_field(d, 0, 0, 3, -7)
d.byte(6, 7, 6, 6, 6)
d.save('session-edits.bin')

d = Doc(4)
tables(d, people_and_weapons)
blocks(d, [people, weapons])
d.byte(0, 40, 0)                                            # a bound of 40 bytes
session_field(d, 0, 1, 1, 1)
d.byte(0).index(1).byte(3, 1).index(1)
d.byte(6, 7, 6)
d.save('session-small-bound.bin')

# Every refusal of the session's edits once, with an edit of each kind that
# goes through beside it (mode 0: the edits as the programs make them).
def assign(d, t, ranged, record, first, last, code, op, mask):
    d.op(8, t).byte(ranged).index(record).index(first).index(last)
    d.byte(0xC0 + code).byte(1).byte(op + 1).raw(mask)

d = Doc(0)
tables(d, people_and_weapons + [('短', 0xFF, [(WIDTH[2], 1, 1, -1, 0, '字'),
                                             (WIDTH[2], 0, 0, -1, 0, '数')])])
blocks(d, [people, weapons, [b'AB\x01\x00', b'CD\x02\x00']])
d.op(6, 0, 0).byte(1 + 2, 0)                            # type 0 keeps its records
d.op(6, 2, 0).byte(1 + 2, 1)                            # numbered over a 2-byte text
d.op(6, 1, 0).byte(1 + 2, 1)                            # numbered over a text first field
d.op(6, 1, 0).byte(0 + 2, 0)                            # Wrong Number
d.op(6, 1, 5).byte(1 + 2, 0)                            # a template past the records
d.op(6, 1, 1).byte(2 + 2, 0)                            # two copies of record 1
d.op(7, 0, 1).byte(0)                                   # type 0 again
d.op(7, 1, 4).byte(0)                                   # all four: one must stay
d.op(7, 1, 1).byte(0)                                   # one of them
d.op(4, 0, 0, 1).byte(0).raw(struct.pack('<i', 40000))  # 2 bytes take 40000
d.op(4, 0, 0, 1).byte(0).raw(struct.pack('<i', 65536))  # but not 65536
d.op(4, 0, 0, 2).byte(0).raw(struct.pack('<i', 7))      # a reference to no record
d.op(4, 0, 0, 2).byte(0).raw(struct.pack('<i', -1))     # a reference to none
d.op(4, 1, 0, 0).byte(0).raw(struct.pack('<i', 5))      # a number into a text
ff = b'\xff' * 8
assign(d, 0, 0, 0, 0, 0, 1, -1, ff)                     # no operator
assign(d, 0, 1, 0, 0, 3, 1, 0, ff)                      # To past the records
assign(d, 0, 1, 0, 2, 1, 1, 0, ff)                      # a reversed range
assign(d, 0, 1, 0, -1, 1, 1, 0, ff)                     # From below 0
assign(d, 0, 1, 0, 0, 2, 0, 3, ff)                      # ÷ 0
assign(d, 0, 1, 0, 0, 2, 2, 2, ff)                      # × -1 over every field
assign(d, 0, 0, 1, 0, 0, 5, 4, b'\x04' + b'\0' * 7)     # = 2 sets a reference
d.op(3, 0, 1, 2).op(3, 1, 0, 0)                         # typed as shown
d.save('refusals.bin')
