#pragma once

// The shape of the large synthetic layout and pair that corbelle_make_large
// writes, shared by the generator and the benchmarks that read them.

#include <cstdint>

namespace corbelle::bench {

inline constexpr char kLayoutName[] = "setting.ini";
inline constexpr char kDataName[] = "R1.GRP";
inline constexpr char kIndexName[] = "R1.IDX";

// The pair holds exactly this many bytes over all types.
inline constexpr std::int64_t kPairBytes = std::int64_t{256} << 20;

enum LargeType : int {
    kGlobalType = 0,  // one record; its padding field rounds the pair to kPairBytes
    kSmallLabelled,   // kSmallCount records, labelled in Big5
    kLargeLabelled,   // kLargeCount records of the same layout
    kNumbers,         // kNumberCount records of kNumberFields 2-byte numbers
    kWide,            // kWideFields fields per record
    kFewCompact,      // kFewCompactCount labelled records of kCompactSize bytes
    kHugeCompact,     // kHugeCount records of the same layout
    kFiller,          // 4 KiB records making up the rest of the pair
    kLargeTypeCount
};

inline constexpr int kSmallCount = 100;
inline constexpr int kLargeCount = 100000;
inline constexpr int kNumberCount = 1000000;
inline constexpr int kNumberFields = 16;
inline constexpr int kWideCount = 50;
inline constexpr int kWideFields = 2000;
inline constexpr int kFewCompactCount = 100;
inline constexpr int kHugeCount = 10'000'000;
inline constexpr int kCompactSize = 16;
inline constexpr int kFillerRecordSize = 4096;

// The scale pairs that `corbelle_make_large --scale DIR` writes: one layout,
// DIR/setting.ini, and for each count a folder of two pairs of that layout,
// R1 and R2, which differ in one record (kScaleChangedRecord of kScaleItems:
// its 数量 and its 来源). The benchmarks find them in DataDir()/kScaleDirName.
inline constexpr char kScaleDirName[] = "scale";
inline constexpr char kOtherDataName[] = "R2.GRP";
inline constexpr char kOtherIndexName[] = "R2.IDX";

enum ScaleType : int {
    kScaleGlobal = 0,  // one record naming a person
    kScalePeople,      // kScalePeopleCount labelled records, each naming an item
    kScaleItems,       // the scale's count of labelled records, naming items and people
    kScaleTypeCount
};

inline constexpr int kScalePeopleCount = 100;
inline constexpr int kScaleItemSize = 32;

struct ScalePair {
    const char* folder;
    std::int32_t items;
};
inline constexpr ScalePair kScalePairs[] = {{"1k", 1000}, {"1m", 1'000'000}, {"10m", 10'000'000}};

// The record R2 changes: the middle one, so that neither end of the files
// tells the pairs apart.
inline constexpr std::int32_t ScaleChangedRecord(std::int32_t items)
{
    return items / 2;
}

}  // namespace corbelle::bench
