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
#include "forms/QtText.h"
#include "tests/support/TestSupport.h"

namespace corbelle::test {

inline QString FormsLayout()
{
    return QStringLiteral(CORBELLE_TEST_DATA "/forms-setting.ini");
}

// A text field: Big5 bytes given in hex, zero-filled to `size`.
inline std::string HexText(const char* hex, std::size_t size)
{
    return ZeroFilled(Hex(hex), size);
}

inline std::string Person(const char* nameHex, int hp, int weapon, int mp)
{
    return HexText(nameHex, 10) + I16(hp) + I16(weapon) + I16(mp);
}

inline std::string Slots(int first)
{
    std::string block;
    for (int i = 0; i < 60; ++i) block += I16(first + i);
    return block;
}

// 張三, 李四, 王五; 長劍, 短刀.
inline PairBytes PairA()
{
    return {{I16(1000) + I16(0),
             Person("B169A454", 100, 1, 20) + Person("A7F5A57C", 80, 0, 30) +
                 Person("A4FDA4AD", 60, -1, 40),
             HexText("AAF8BC43", 10) + I16(500) + HexText("B575A44D", 10) + I16(120), std::string(),
             Slots(0)}};
}

// 趙六, 錢七; 長劍.
inline PairBytes PairB()
{
    return {{I16(7) + I16(1), Person("BBAFA4BB", 55, 0, 5) + Person("BFFAA443", 66, 0, 6),
             HexText("AAF8BC43", 10) + I16(9), std::string(), Slots(100)}};
}

inline bool WriteBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// WritePair in a QTemporaryDir, answering the two paths as the window takes them.
inline QStringList WritePair(const QTemporaryDir& dir, const QString& base, const PairBytes& pair)
{
    const PairPaths paths = WritePair(ToPath(dir.path()), base.toStdString(), pair);
    return {FromPath(paths.grp), FromPath(paths.idx)};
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
