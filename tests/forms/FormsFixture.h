#pragma once

// The window suites' layout (tests/data/forms-setting.ini) and two save pairs
// made for it, written by code so that every byte is in plain view:
//   type 0 基本  金钱, 主角 (a reference to 人物)        1 record
//   type 1 人物  姓名 (label, 10 bytes), HP, 武器 (a reference to 物品), MP
//   type 2 物品  名称 (label, 10 bytes), 价格
//   type 3 空类  值                                     no records
//   type 4 多项  项0 … 项59
#include <QByteArray>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "forms/Main.h"

namespace corbelle::test {

inline QString FormsLayout()
{
    return QStringLiteral(CORBELLE_TEST_DATA "/forms-setting.ini");
}

inline QByteArray I16(int v)
{
    const auto u = static_cast<std::uint16_t>(v);
    return QByteArray(1, static_cast<char>(u & 0xFF)) + QByteArray(1, static_cast<char>(u >> 8));
}

// A text field: Big5 bytes given in hex, zero-filled to `size`.
inline QByteArray Big5(const char* hex, int size)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    bytes.append(size - bytes.size(), '\0');
    return bytes;
}

struct Pair {
    std::vector<QByteArray> blocks;

    QByteArray Data() const
    {
        QByteArray data;
        for (const QByteArray& block : blocks) data += block;
        return data;
    }
    QByteArray Index() const
    {
        QByteArray index;
        std::int32_t end = 0;
        for (const QByteArray& block : blocks) {
            end += static_cast<std::int32_t>(block.size());
            for (int shift = 0; shift < 32; shift += 8)
                index += static_cast<char>((static_cast<std::uint32_t>(end) >> shift) & 0xFF);
        }
        return index;
    }
};

inline QByteArray Person(const char* nameHex, int hp, int weapon, int mp)
{
    return Big5(nameHex, 10) + I16(hp) + I16(weapon) + I16(mp);
}

inline QByteArray Slots(int first)
{
    QByteArray block;
    for (int i = 0; i < 60; ++i) block += I16(first + i);
    return block;
}

// 張三, 李四, 王五; 長劍, 短刀.
inline Pair PairA()
{
    return {{I16(1000) + I16(0),
             Person("B169A454", 100, 1, 20) + Person("A7F5A57C", 80, 0, 30) +
                 Person("A4FDA4AD", 60, -1, 40),
             Big5("AAF8BC43", 10) + I16(500) + Big5("B575A44D", 10) + I16(120), QByteArray(),
             Slots(0)}};
}

// 趙六, 錢七; 長劍.
inline Pair PairB()
{
    return {{I16(7) + I16(1), Person("BBAFA4BB", 55, 0, 5) + Person("BFFAA443", 66, 0, 6),
             Big5("AAF8BC43", 10) + I16(9), QByteArray(), Slots(100)}};
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the pair as BASE.GRP and BASE.IDX in dir; answers the two paths.
inline QStringList WritePair(const QTemporaryDir& dir, const QString& base, const Pair& pair)
{
    const QString data = dir.filePath(base + QStringLiteral(".GRP"));
    const QString index = dir.filePath(base + QStringLiteral(".IDX"));
    if (!WriteBytes(data, pair.Data()) || !WriteBytes(index, pair.Index()))
        qFatal("cannot write the pair %s", qPrintable(data));
    return {data, index};
}

// Reads a pair the way the user does: the two paths, then "读取文件".
inline void Read(TMainForm& w, const QStringList& paths)
{
    w.edt1->setText(paths[0]);
    w.edt2->setText(paths[1]);
    QTest::mouseClick(w.btn9, Qt::LeftButton);
}

// Padding of field lines, written out: a name and a number of blanks.
inline QString Padded(const QString& name, int blanks)
{
    return name + QString(blanks, QLatin1Char(' '));
}

inline QStringList Lines(const TMainForm& w)
{
    QStringList lines;
    for (int f = 0; f < w.chklst1->count(); ++f) lines << w.chklst1->item(f)->text();
    return lines;
}

inline QStringList ItemTexts(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

}  // namespace corbelle::test
