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
for name, data in layouts.items():
    open('layout/' + name, 'wb').write(data)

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
