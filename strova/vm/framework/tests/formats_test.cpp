/*
 * Runs short scripts that build a Dynamic tree, encode it to bytes in one of the file formats and
 * decode it again, so each test sees the tree only through what a script reads back. Outcome
 * returns the emitted values as strings, and the tests compare these with literal lists. Two tests
 * go beyond the round trip: one hands the XML to python3 and one registers a further format
 * constant from C++. The two script fragments at the top are joined by text, so their variable
 * names form a contract between them.
 */
#include "strova/vm/framework/tests/bound_fixture.h"
#include "strova/vm/framework/formats.h"

#include "strova/file/property_sheet_formats.h"

#include <cstdio>
#include <fstream>

namespace CompilerTesting
{
namespace
{
using Formats = BoundFixture;

// A tree of every kind the formats keep, written, read back and compared entry by entry.
constexpr const char* kTree =
    "Dynamic d; d[\"s\"] = \"text\"; d[\"i\"] = 42; d[\"f\"] = 2.5f; Key32 k = \"kk\"; d[\"k\"] = k;"
    "Dynamic inner; inner[\"n\"] = 7; d[\"inner\"] = inner;";
// Reads the variables back and k, so it must follow kTree, which declares k, and a statement that
// declares back.
constexpr const char* kCompare =
    "String s = back[\"s\"]; Emit(s); Int32 i = back[\"i\"]; Emit(i); Float32 f = back[\"f\"]; Emit(f);"
    "Key32 k2 = back[\"k\"]; Emit(k2 == k); Dynamic in2 = back[\"inner\"]; Int32 n = in2[\"n\"]; Emit(n);";

TEST_F(Formats, ATreeRoundTripsThroughTheStandardSheetUnderTheSameKeys)
{
    // Emit writes values as script literals: strings keep their quotes, floats end in f, and a
    // true comparison comes out as 1ub.
    const std::vector<std::string> expected{"\"text\"", "42", "2.5f", "1ub", "7"};
    EXPECT_EQ(Outcome(std::string(kTree) + "Array@UInt8 b = File::EncodeFormat(File::kStandardPropertySheet, d);"
                                           "Dynamic back = File::DecodeFormat(File::kStandardPropertySheet, b);" + kCompare),
              expected);
    // The binary set keeps sub-trees and byte arrays.
    EXPECT_EQ(Outcome("Dynamic d; Dynamic inner; inner[\"b\"] = Data::HexToBytes(\"0aff\"); d[\"inner\"] = inner;"
                      "Dynamic back = File::DecodeFormat(File::kBinary, File::EncodeFormat(File::kBinary, d));"
                      "Dynamic in2 = back[\"inner\"]; Array@UInt8 b = in2[\"b\"]; Emit(Data::BytesToHex(b, 0ub));"),
              std::vector<std::string>{"\"0aff\""});
    // An unassigned Format writes the standard sheet.
    EXPECT_EQ(Outcome(std::string(kTree) + "File::Format none; Array@UInt8 b = File::EncodeFormat(none, d);"
                                           "Dynamic back = File::DecodeFormat(File::kStandardPropertySheet, b);" +
                      kCompare),
              expected);
}

TEST_F(Formats, WhatNoFormatKeepsIsLeftOut)
{
    // The array's offset of 1 drops the 1 from [1, 2, 3], so two elements come back and the first
    // is 2. The array of objects is not written; Query then returns its third argument, the same
    // o, which makes the last comparison 1ub.
    EXPECT_EQ(Outcome("Dynamic d; d[\"s\"] = \"a\\u0100b\"; Array@Int32 v = [1, 2, 3]; v.SetOffset(1); d[\"v\"] = v;"
                      "Array@Object o; d[\"o\"] = o;"
                      "Dynamic back = File::DecodeFormat(File::kStandardPropertySheet, File::EncodeFormat(File::kStandardPropertySheet, d));"
                      "Array@Int32 w = back[\"v\"]; Emit(w.GetSize()); Emit(w[0]); Array@Object o2 = Query(back, \"o\", o); Emit(o2 == o);"),
              (std::vector<std::string>{"2", "2", "1ub"}));
    // Decoding no bytes as XML must not stop the script; the emitted 1 shows that it ran past the
    // call.
    EXPECT_EQ(Outcome("Array@UInt8 none; Dynamic back = File::DecodeFormat(File::kXML, none); Emit(1);"),
              std::vector<std::string>{"1"});
}

// A tree that holds itself (directly, below, or through an array of trees) is written without
// the ways back; the rest is kept.
TEST_F(Formats, ATreeThatHoldsItselfIsWrittenWithoutTheWaysBack)
{
    // The lookups of "me" and "up" return the empty default, while 5 and 6 survive beside the cut
    // links. The XML encoding starts from list[1], which is inner, so the cycle is entered at
    // another point: inner leads up to d and d leads back to inner.
    EXPECT_EQ(Outcome("Dynamic d; d[\"n\"] = 5; d[\"me\"] = d; Dynamic inner; inner[\"up\"] = d; inner[\"v\"] = 6;"
                      "d[\"inner\"] = inner; Array@Dynamic list; list.Push(d); list.Push(inner); d[\"list\"] = list;"
                      "Dynamic back = File::DecodeFormat(File::kStandardPropertySheet, File::EncodeFormat(File::kStandardPropertySheet, d));"
                      "Int32 n = back[\"n\"]; Emit(n); Dynamic in2 = back[\"inner\"]; Int32 v = in2[\"v\"]; Emit(v);"
                      "Dynamic none; Dynamic me = Query(back, \"me\", none); Emit(me == none);"
                      "Dynamic up = Query(in2, \"up\", none); Emit(up == none);"
                      "Array@UInt8 xml = File::EncodeFormat(File::kXML, list[1]); Emit(xml.GetSize() > 0);"),
              (std::vector<std::string>{"5", "6", "1ub", "1ub", "1ub"}));
}

TEST_F(Formats, ADecodedSheetKeepsItsKeyNamesAsStrings)
{
    // The decoded tree carries a further tree under kKeyMap, which maps a key back to its
    // spelling; looking up "title" there gives the string itself.
    EXPECT_EQ(Outcome("Dynamic back = File::DecodeFormat(File::kStandardPropertySheet, File::EncodeUTF8(\"title: word;\"));"
                      "Dynamic names = back[File::kKeyMap]; String name = names[\"title\"]; Emit(name);"),
              (std::vector<std::string>{"\"title\""}));
}

TEST_F(Formats, XmlOutputParsesWithPython)
{
    // The file must outlast the script, because python3 opens it by this path afterwards.
    const std::string path = folder.Native("tree.xml");
    // The entry named type becomes the element's tag, so e is written as a patch element although
    // its key in d is e. Save emits 1ub when it has written the file.
    EXPECT_EQ(Outcome("Dynamic d; Dynamic e; e[\"type\"] = \"patch\"; Dynamic c; c[\"type\"] = \"zone\"; e[\"c\"] = c;"
                      "d[\"e\"] = e; Emit(File::Save(\"" + path + "\", File::EncodeFormat(File::kXML, d)));"),
              std::vector<std::string>{"1ub"});
    const std::string command =
        "python3 -c \"import xml.etree.ElementTree as E,sys; print(E.parse(sys.argv[1]).getroot().tag)\" " + path;
    // The newline is part of what Python's print writes.
    EXPECT_EQ(Shell(command), "patch\n") << "python3 could not parse the XML (scripts/setup installs python3)";
}

TEST_F(Formats, RegisterFormatAddsAConstantScriptsCanUse)
{
    // The constant has to be registered before Outcome compiles the script that names File::kMine.
    // It is bound to the standard sheet's format, so the tree's 42 returns as it does with the
    // built-in constant.
    Strova::FileVM::RegisterFormat(*environment, *Strova::File::PropertySheet::kStandardFormat, Key("File"), "kMine");
    EXPECT_EQ(Outcome(std::string(kTree) + "Dynamic back = File::DecodeFormat(File::kMine, File::EncodeFormat(File::kMine, d));"
                                           "Int32 i = back[\"i\"]; Emit(i);"),
              std::vector<std::string>{"42"});
}
} // namespace
} // namespace CompilerTesting
