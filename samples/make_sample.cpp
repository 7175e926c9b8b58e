// Writes the sample save pair of the Ashrock Isles: a party, its heroes, and
// the items, skills, shops, scenes and monsters they refer to. The records are
// laid out by the bundled setting.ini, whose field table decides every offset;
// fields are looked up by their names, so a layout that no longer fits the
// data stops the build instead of producing a broken pair. The output is the
// same on every run.
//
// Usage: corbelle_make_sample SETTING_INI DATA_FILE INDEX_FILE

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Document.h"
#include "core/Encoding.h"
#include "core/Error.h"
#include "core/Layout.h"
#include "core/LittleEndian.h"
#include "core/Messages.h"
#include "core/SavePair.h"

namespace {

using corbelle::Document;
using corbelle::TInfo;

// Traditional Chinese (UTF-8) to Big5, code page 950 as Windows has it. A
// character without an exact Big5 form is an error, not a silent "?".
std::string Big5(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes: a three-byte character becomes one unit,
    // a four-byte one two. ICU sets only a warning, not a failure, when no room is left for the
    // terminating zero.
    std::u16string text(utf8.size(), u'\0');
    int32_t units = 0;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &units, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("not UTF-8: " + std::string(utf8));

    struct Closer {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    std::unique_ptr<UConverter, Closer> converter(ucnv_open("windows-950-2000", &status));
    // Without this callback the converter would write its substitution character and report
    // success. A failed ucnv_open needs no check of its own, because ICU calls return at once when
    // the status already holds a failure.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot open the Big5 converter");
    // Two bytes a unit is the most this code page needs; the two spare bytes leave room for a
    // terminating zero, which the resize below cuts off.
    std::string out(static_cast<std::size_t>(units) * 2 + 2, '\0');
    const int32_t length = ucnv_fromUChars(
        converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), units, &status);
    if (U_FAILURE(status)) throw std::runtime_error("no Big5 form for: " + std::string(utf8));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// xorshift32: the same numbers on every platform and compiler, unlike the
// standard distributions.
class Random {
public:
    // The seed must not be zero: shifting and xoring zero gives zero again, so each draw would
    // return its low end.
    explicit Random(std::uint32_t seed) : m_state(seed) {}
    // Both ends are included and low must not exceed high: Range(8, 10) takes the state modulo 3
    // and gives 8, 9 or 10. Each call advances the state once, so adding, dropping or reordering a
    // call changes the values drawn after it. Keep to one draw per expression or argument list,
    // since C++ leaves the order inside those open.
    int Range(int low, int high)
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return low + static_cast<int>(m_state % static_cast<std::uint32_t>(high - low + 1));
    }
    // The list must not be empty, or Range would divide by zero. The result refers into the list
    // and lives no longer than it does.
    template <typename T>
    const T& Pick(const std::vector<T>& from)
    {
        return from[static_cast<std::size_t>(Range(0, static_cast<int>(from.size()) - 1))];
    }
    // `count` different values of `from`, in the order drawn.
    std::vector<int> Distinct(std::vector<int> from, int count)
    {
        // Drawn values are erased from the by-value copy, so the caller's list stays whole. The
        // values differ only if the list has no duplicates, and a list shorter than count gives a
        // shorter result.
        std::vector<int> chosen;
        for (int i = 0; i < count && !from.empty(); ++i) {
            const auto at = static_cast<std::size_t>(Range(0, static_cast<int>(from.size()) - 1));
            chosen.push_back(from[at]);
            from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return chosen;
    }

private:
    std::uint32_t m_state;
};

// The end is left out: Span(5, 8) gives 5, 6, 7. To include a list's last number, callers pass
// back() + 1.
std::vector<int> Span(int first, int end)
{
    std::vector<int> values;
    for (int i = first; i < end; ++i) values.push_back(i);
    return values;
}

// Keeps the order and any duplicates, so Distinct needs lists that do not overlap.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fills the blocks field by field, by the names the layout gives, and checks
// that every field of every record was given a value.
class Filler {
public:
    // The layout must be loaded before this, because the flag table gets one row per type here.
    // The document is held by reference and must outlive the filler.
    explicit Filler(Document& doc) : m_doc(doc), m_written(doc.TypeCount()) {}

    int Type(const char8_t* name) const
    {
        const std::string gbk = corbelle::GbkLiteral(name);
        for (int t = 0; t < m_doc.TypeCount(); ++t)
            if (m_doc.TypeNames[t] == gbk) return t;
        throw std::runtime_error("the layout has no type " + Utf8(name));
    }

    // Call this before writing any field of type t. It zeroes the whole block and clears the
    // flags, so a second call would discard what was filled in between.
    void SetCount(int t, int count)
    {
        if (m_doc.RecordSizes[t] <= 0)
            throw std::runtime_error("type " + std::to_string(t) + " has no fields");
        m_doc.RecordCounts[t] = count;
        m_doc.TypeBlocks[t].assign(
            static_cast<std::size_t>(count) * static_cast<std::size_t>(m_doc.RecordSizes[t]), 0);
        m_written[t].assign(static_cast<std::size_t>(count) * m_doc.FieldTables[t].size(), false);
    }

    // Refuses reference fields, so that a record number cannot get in without the target check in
    // Ref.
    void Number(int t, int k, const std::u8string& name, int value)
    {
        const int f = Field(t, name, false);
        if (m_doc.FieldTables[t][f].RefType >= 0)
            throw std::runtime_error(Utf8(name) + " is a reference");
        Put16(t, k, f, value);
    }

    // The target is checked against the type the layout names for this field, not one the caller
    // gives. It must exist already but need not be filled yet.
    void Ref(int t, int k, const std::u8string& name, int target)
    {
        const int f = Field(t, name, false);
        const int refType = m_doc.FieldTables[t][f].RefType;
        if (refType < 0 || !m_doc.HasRecord(refType, target))
            throw std::runtime_error(Utf8(name) + " cannot point at record " +
                                     std::to_string(target));
        Put16(t, k, f, target);
    }

    // Copies the Big5 bytes and leaves the rest of the field as the zeros from SetCount. Two
    // Chinese characters take four bytes, so their field needs a size of at least 5. Writing a
    // shorter text over a longer one would leave the old tail behind.
    void Text(int t, int k, const std::u8string& name, std::u8string_view traditional)
    {
        const int f = Field(t, name, true);
        const std::string big5 =
            Big5({reinterpret_cast<const char*>(traditional.data()), traditional.size()});
        const auto size = static_cast<std::size_t>(m_doc.FieldTables[t][f].Size);
        // One zero byte at least, so the text always ends inside its field.
        if (big5.empty() || big5.size() >= size)
            throw std::runtime_error("text does not fit " + Utf8(name));
        std::uint8_t* bytes = corbelle::FieldBytes(m_doc, t, k, f);
        std::copy(big5.begin(), big5.end(), bytes);
        Mark(t, k, f);
    }

    // Throws at the first gap. A type with a record count of 0 fails as well, so a layout with an
    // extra type that nothing fills is refused. The flag index is split back into record and
    // field: with 7 fields, index 16 is field 2 of record 2.
    void CheckComplete() const
    {
        for (int t = 0; t < m_doc.TypeCount(); ++t) {
            const std::size_t fields = m_doc.FieldTables[t].size();
            if (m_doc.RecordCounts[t] == 0)
                throw std::runtime_error("type " + std::to_string(t) + " has no records");
            for (std::size_t i = 0; i < m_written[t].size(); ++i)
                if (!m_written[t][i])
                    throw std::runtime_error("record " + std::to_string(i / fields) + " of type " +
                                             std::to_string(t) + " lacks field " +
                                             std::to_string(i % fields));
        }
    }

private:
    // Only changes the character type; the bytes are UTF-8 already.
    static std::string Utf8(std::u8string_view s)
    {
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }

    // Finds the first field of that name, comparing in GBK as the layout stores it. A match of the
    // wrong kind or size throws instead of searching on, so a name used twice in a type reaches
    // only its first field.
    int Field(int t, const std::u8string& name, bool text) const
    {
        const std::string gbk = corbelle::Utf8ToGbk(Utf8(name));
        const auto& table = m_doc.FieldTables[t];
        for (std::size_t f = 0; f < table.size(); ++f) {
            if (table[f].Name != gbk) continue;
            if ((table[f].IsText > 0) != text)
                throw std::runtime_error(Utf8(name) + " is of the other kind");
            // Put16 writes exactly two bytes: a narrower field would spill into its neighbour, a
            // wider one would stay half written.
            if (!text && table[f].Size != 2)
                throw std::runtime_error(Utf8(name) + " is not a 16-bit number");
            return static_cast<int>(f);
        }
        throw std::runtime_error("type " + std::to_string(t) + " has no field " + Utf8(name));
    }

    // The value must fit a signed 16-bit number. Negative values are stored in two's complement:
    // -42 becomes 0xFFD6, with the byte D6 first.
    void Put16(int t, int k, int f, int value)
    {
        if (value < INT16_MIN || value > INT16_MAX)
            throw std::runtime_error("value out of range: " + std::to_string(value));
        std::uint8_t* bytes = corbelle::FieldBytes(m_doc, t, k, f);
        corbelle::StoreU16Le(bytes, static_cast<std::uint16_t>(value));
        Mark(t, k, f);
    }

    // Flags lie record after record: with 7 fields, field 3 of record 2 is flag 2 * 7 + 3 = 17.
    // CheckComplete relies on this order.
    void Mark(int t, int k, int f)
    {
        m_written[t][static_cast<std::size_t>(k) * m_doc.FieldTables[t].size() +
                     static_cast<std::size_t>(f)] = true;
    }

    Document& m_doc;
    // One row per type, one flag per field of each record; a row is empty until SetCount sizes it.
    std::vector<std::vector<bool>> m_written;
};

// The name of a group member or repeated field in repetition r: stem followed by r.
std::u8string Nth(std::u8string_view stem, int r)
{
    const std::string digits = std::to_string(r);
    std::u8string name(stem);
    // Decimal digits are ASCII, so their bytes are valid UTF-8 as they are.
    name.append(digits.begin(), digits.end());
    return name;
}

// The world. Indexes into these lists are record numbers.
const std::vector<std::u8string_view> kHeroes = {
    u8"艾琳",   u8"羅蘭",   u8"凱爾",   u8"莉亞娜", u8"托爾文", u8"米拉",   u8"賽恩", u8"諾娃",
    u8"布蘭德", u8"伊莎",   u8"格倫",   u8"菲歐",   u8"達里安", u8"塔莉絲", u8"歐文", u8"薇拉",
    u8"洛克",   u8"瑟琳",   u8"卡斯珀", u8"妮婭",   u8"霍爾特", u8"艾德",   u8"琪拉", u8"班恩",
    u8"蘿絲",   u8"雷克斯", u8"希爾達", u8"馬庫斯", u8"艾薇",   u8"杜蘭",   u8"莎菲", u8"奧斯卡",
    u8"蓓拉",   u8"泰倫",   u8"茉莉",   u8"基里安", u8"瑪姬",   u8"雷恩",   u8"葛蕾", u8"索林"};

const std::vector<std::u8string_view> kTitles = {
    u8"見習騎士", u8"流浪劍客", u8"森林遊俠", u8"火焰法師", u8"神殿祭司",
    u8"暗影盜賊", u8"王國弓手", u8"雷霆術士", u8"屠龍勇者", u8"吟遊詩人"};

// The position is the tier, which drives price, attack and weight, so the order runs from cheap to
// costly. A weapon's place among the weapons is material * 5 + form.
const std::vector<std::u8string_view> kWeaponMaterials = {u8"木", u8"銅",   u8"鐵",
                                                          u8"鋼", u8"祕銀", u8"龍骨"};
// The order matters: positions 3 and 4, bow and staff, are picked out by number for one of the
// shops.
const std::vector<std::u8string_view> kWeapons = {u8"劍", u8"斧", u8"槍", u8"弓", u8"杖"};
const std::vector<std::u8string_view> kArmourMaterials = {u8"布",   u8"皮",   u8"鎖子",
                                                          u8"鋼板", u8"祕銀", u8"龍鱗"};
// Position 1, the body armour, gets extra defence and weight.
const std::vector<std::u8string_view> kArmours = {u8"頭盔", u8"鎧甲", u8"護盾", u8"長靴"};
// Each grade doubles the price and the healing of the one before.
const std::vector<std::u8string_view> kPotionGrades = {u8"小", u8"中", u8"大", u8"特"};
// Only position 0 restores life; the others get a healing value of 0.
const std::vector<std::u8string_view> kPotions = {u8"生命藥水", u8"魔力藥水", u8"解毒劑",
                                                  u8"力量藥劑", u8"敏捷藥劑"};
const std::vector<std::u8string_view> kGems = {u8"紅寶石", u8"藍寶石", u8"綠寶石", u8"黃玉",
                                               u8"紫水晶", u8"白珍珠", u8"黑曜石", u8"金剛石"};
const std::vector<std::u8string_view> kQuestItems = {u8"王國徽章", u8"古老地圖", u8"龍之心",
                                                     u8"星辰碎片", u8"精靈之淚", u8"幽影之鑰"};

// The position is stored as the skill's element, and it also numbers the scrolls.
const std::vector<std::u8string_view> kElements = {u8"火焰", u8"寒冰", u8"雷霆", u8"大地",
                                                   u8"疾風", u8"聖光", u8"暗影", u8"劇毒"};
// Positions carry meaning: 1 is the form a scroll casts, 2 has no power, 4 has the widest range.
const std::vector<std::u8string_view> kSkillForms = {u8"箭", u8"球", u8"盾", u8"斬", u8"之怒"};

// On a grid of six columns, north to south.
const std::vector<std::u8string_view> kScenes = {
    u8"晨曦村",   u8"灰岩鎮",   u8"白帆港",   u8"霧林",     u8"翡翠湖",   u8"古橡森林",
    u8"狼嚎山口", u8"銀溪",     u8"落日平原", u8"王都",     u8"星辰塔",   u8"沉眠墓地",
    u8"黑沼澤",   u8"赤炎火山", u8"冰封峽谷", u8"風語高原", u8"巨人遺跡", u8"月光神殿",
    u8"盜賊巢穴", u8"矮人礦坑", u8"精靈之森", u8"迷霧海岸", u8"龍脊山脈", u8"廢棄礦場",
    u8"商隊驛站", u8"水晶洞窟", u8"幽影城堡", u8"荒漠綠洲", u8"海蛇灣",   u8"天空之城"};
// The number of scenes must be a multiple of this. With 31 scenes, the last one would get an
// eastern neighbour 31 that does not exist, and Ref would throw.
constexpr int kSceneColumns = 6;

// Each step adds 6 to the monster's level.
const std::vector<std::u8string_view> kMonsterKinds = {u8"小", u8"野", u8"狂",
                                                       u8"巨", u8"黑", u8"古"};
const std::vector<std::u8string_view> kMonsters = {u8"狼",   u8"熊",     u8"蜘蛛", u8"史萊姆",
                                                   u8"骷髏", u8"哥布林", u8"蝙蝠", u8"毒蛇",
                                                   u8"石像", u8"飛龍"};

// Item record numbers by category. Each list is one unbroken run, and together they cover all item
// records.
struct ItemRanges {
    std::vector<int> weapons, armours, potions, gems, scrolls, quest;
};

// Works in a fixed order: find the types, number the items, set all the counts, fill the records,
// check for gaps. References run in many directions between types, so the counts have to stand
// before the first field is written.
void FillWorld(Document& doc)
{
    Filler fill(doc);
    const int global = fill.Type(u8"全局");
    const int hero = fill.Type(u8"人物");
    const int item = fill.Type(u8"物品");
    const int skill = fill.Type(u8"技能");
    const int shop = fill.Type(u8"商店");
    const int scene = fill.Type(u8"场景");
    const int monster = fill.Type(u8"怪物");

    const int weaponCount = static_cast<int>(kWeaponMaterials.size() * kWeapons.size());
    const int armourCount = static_cast<int>(kArmourMaterials.size() * kArmours.size());
    const int potionCount = static_cast<int>(kPotionGrades.size() * kPotions.size());
    ItemRanges items;
    int next = 0;
    // Hands out the next free item numbers, so the order of the calls decides the numbering:
    // weapons get 0 to 29, armours 30 to 53, potions 54 to 73, gems 74 to 81, scrolls 82 to 89 and
    // quest items 90 to 95.
    auto take = [&next](int count) {
        const int first = next;
        next += count;
        return Span(first, next);
    };
    items.weapons = take(weaponCount);
    items.armours = take(armourCount);
    items.potions = take(potionCount);
    items.gems = take(static_cast<int>(kGems.size()));
    items.scrolls = take(static_cast<int>(kElements.size()));
    items.quest = take(static_cast<int>(kQuestItems.size()));
    const int skillCount = static_cast<int>(kElements.size() * kSkillForms.size());

    std::vector<int> bowsAndStaves;
    for (std::size_t m = 0; m < kWeaponMaterials.size(); ++m)
        for (std::size_t w = 3; w < 5; ++w)
            bowsAndStaves.push_back(items.weapons[m * kWeapons.size() + w]);

    // The scene is a position in kScenes. The stock lists the item numbers the shelves are drawn
    // from and needs at least eight different ones.
    struct Shop {
        std::u8string_view name;
        int scene;
        std::vector<int> stock;
    };
    // Weapon positions go in fives per material and armour positions in fours. Weapons 5 to 19 are
    // therefore copper, iron and steel, while weapons from 15 and armours from 12 start at the
    // fourth material.
    const std::vector<Shop> shops = {
        {u8"晨曦雜貨店", 0, Join(items.potions, Span(items.weapons[0], items.weapons[5]))},
        {u8"灰岩鐵匠鋪", 1, Span(items.weapons[5], items.weapons[20])},
        {u8"白帆船具行", 2, Join(items.armours, items.potions)},
        {u8"王都武器店", 9, items.weapons},
        {u8"王都防具店", 9, items.armours},
        {u8"星辰魔法屋", 10, Join(items.scrolls, items.gems)},
        {u8"銀溪藥草舖", 7, items.potions},
        {u8"矮人鍛造坊", 19,
         Join(Span(items.weapons[15], items.weapons.back() + 1),
              Span(items.armours[12], items.armours.back() + 1))},
        {u8"精靈弓具店", 20, bowsAndStaves},
        {u8"驛站商行", 24, Join(items.potions, items.armours)},
        {u8"綠洲市集", 27, Join(items.gems, items.potions)},
        {u8"港口黑市", 2, Join(items.quest, Span(items.weapons[20], items.weapons.back() + 1))},
    };

    fill.SetCount(global, 1);
    fill.SetCount(hero, static_cast<int>(kHeroes.size()));
    fill.SetCount(item, next);
    fill.SetCount(skill, skillCount);
    fill.SetCount(shop, static_cast<int>(shops.size()));
    fill.SetCount(scene, static_cast<int>(kScenes.size()));
    fill.SetCount(monster, static_cast<int>(kMonsterKinds.size() * kMonsters.size()));

    // The fixed seed makes the output repeatable; all random values below come from this one
    // sequence.
    Random random(0x5EEDC0DEu);

    // The party, in the one record of the global type.
    fill.Text(global, 0, u8"存档名称", u8"晨曦的旅程");
    fill.Number(global, 0, u8"金币", 12345);
    fill.Number(global, 0, u8"天数", 87);
    fill.Ref(global, 0, u8"所在场景", 1);
    fill.Ref(global, 0, u8"主角", 0);
    fill.Number(global, 0, u8"队伍人数", 4);
    // Slots 4 and 5 lie beyond the party size of 4, but CheckComplete wants them written, so they
    // point at hero 0.
    for (int r = 0; r < 6; ++r) fill.Ref(global, 0, Nth(u8"队员", r), r < 4 ? r : 0);
    fill.Number(global, 0, u8"声望", -42);

    // The number splits into element and form: skill 13 is element 2, form 3, with a power of 95
    // to 110 and a cost of 22 to 25.
    for (int k = 0; k < skillCount; ++k) {
        const int element = k / static_cast<int>(kSkillForms.size());
        const int form = k % static_cast<int>(kSkillForms.size());
        std::u8string name(kElements[element]);
        name += kSkillForms[form];
        fill.Text(skill, k, u8"名称", name);
        fill.Number(skill, k, u8"威力", form == 2 ? 0 : 20 + 25 * form + random.Range(0, 15));
        fill.Number(skill, k, u8"消耗", 4 + 6 * form + random.Range(0, 3));
        fill.Number(skill, k, u8"属性", element);
        fill.Number(skill, k, u8"范围", form == 4 ? 3 : form == 1 ? 2 : 1);
        fill.Number(skill, k, u8"冷却", form);
    }

    // Writes all the item fields in one place, so no category can miss one. Price, attack and the
    // rest must each fit 16 bits, as Put16 checks.
    auto putItem = [&](int k, std::u8string_view name, int kind, int price, int attack, int defence,
                       int heal, int withSkill, int weight) {
        fill.Text(item, k, u8"名称", name);
        fill.Number(item, k, u8"种类", kind);
        fill.Number(item, k, u8"价格", price);
        fill.Number(item, k, u8"攻击", attack);
        fill.Number(item, k, u8"防御", defence);
        fill.Number(item, k, u8"回复", heal);
        fill.Ref(item, k, u8"附带技能", withSkill);
        fill.Number(item, k, u8"重量", weight);
    };
    for (std::size_t m = 0; m < kWeaponMaterials.size(); ++m)
        for (std::size_t w = 0; w < kWeapons.size(); ++w) {
            const int tier = static_cast<int>(m);
            std::u8string name(kWeaponMaterials[m]);
            name += kWeapons[w];
            // The price grows with the square of the tier: a sword of tier 5 costs 30 + 180 * 25 =
            // 4530, has attack 51 and weighs 5.
            putItem(items.weapons[m * kWeapons.size() + w], name, 0, 30 + 180 * tier * tier,
                    6 + 9 * tier + 2 * static_cast<int>(w), 0, 0, random.Range(0, skillCount - 1),
                    3 + static_cast<int>(w) + tier / 2);
        }
    for (std::size_t m = 0; m < kArmourMaterials.size(); ++m)
        for (std::size_t a = 0; a < kArmours.size(); ++a) {
            const int tier = static_cast<int>(m);
            std::u8string name(kArmourMaterials[m]);
            name += kArmours[a];
            // Body armour of tier 3 costs 25 + 150 * 9 = 1375, defends with 3 + 18 + 4 = 25 and
            // weighs 11; the other pieces of that tier defend with 21 and weigh 7.
            putItem(items.armours[m * kArmours.size() + a], name, 1, 25 + 150 * tier * tier, 0,
                    3 + 6 * tier + (a == 1 ? 4 : 0), 0, random.Range(0, skillCount - 1),
                    2 + (a == 1 ? 6 : 2) + tier);
        }
    for (std::size_t g = 0; g < kPotionGrades.size(); ++g)
        for (std::size_t p = 0; p < kPotions.size(); ++p) {
            const int grade = static_cast<int>(g);
            std::u8string name(kPotionGrades[g]);
            name += kPotions[p];
            // At grade 3 the price is 10 << 3 = 80 and the life potion heals 30 << 3 = 240.
            putItem(items.potions[g * kPotions.size() + p], name, 2, 10 << grade, 0, 0,
                    p == 0 ? 30 << grade : 0, random.Range(0, skillCount - 1), 1);
        }
    for (std::size_t g = 0; g < kGems.size(); ++g)
        putItem(items.gems[g], kGems[g], 3, 500 + 250 * static_cast<int>(g), 0, 0, 0,
                random.Range(0, skillCount - 1), 1);
    for (std::size_t e = 0; e < kElements.size(); ++e) {
        std::u8string name(kElements[e]);
        name += u8"卷軸";
        // A scroll casts the orb of its element.
        putItem(items.scrolls[e], name, 4, 120, 0, 0, 0,
                static_cast<int>(e * kSkillForms.size() + 1), 1);
    }
    for (std::size_t q = 0; q < kQuestItems.size(); ++q)
        putItem(items.quest[q], kQuestItems[q], 5, 0, 0, 0, 0, random.Range(0, skillCount - 1), 0);

    const int sceneCount = static_cast<int>(kScenes.size());
    const int sceneRows = sceneCount / kSceneColumns;
    for (int k = 0; k < sceneCount; ++k) {
        const int row = k / kSceneColumns;
        const int column = k % kSceneColumns;
        fill.Text(scene, k, u8"名称", kScenes[k]);
        fill.Number(scene, k, u8"地图", 100 + k);
        fill.Number(scene, k, u8"入口X", random.Range(2, 60));
        fill.Number(scene, k, u8"入口Y", random.Range(2, 40));
        fill.Number(scene, k, u8"音乐", k % 9);
        // The neighbours run north, east, south, west, and a scene at the edge points at itself.
        // Scene 7 in row 1, column 1 gets 1, 8, 13 and 6; scene 0 gets 0, 1, 6 and 0.
        fill.Ref(scene, k, u8"相邻0", row > 0 ? k - kSceneColumns : k);
        fill.Ref(scene, k, u8"相邻1", column + 1 < kSceneColumns ? k + 1 : k);
        fill.Ref(scene, k, u8"相邻2", row + 1 < sceneRows ? k + kSceneColumns : k);
        fill.Ref(scene, k, u8"相邻3", column > 0 ? k - 1 : k);
        // Scenes 0 to 2 and the capital, 9, have no danger and use up no draw.
        fill.Number(scene, k, u8"危险", k < 3 || k == 9 ? 0 : random.Range(1, 9));
    }

    for (std::size_t k = 0; k < shops.size(); ++k) {
        const int s = static_cast<int>(k);
        fill.Text(shop, s, u8"店名", shops[k].name);
        fill.Ref(shop, s, u8"场景", shops[k].scene);
        const std::vector<int> goods = random.Distinct(shops[k].stock, 8);
        // at() throws if a stock held fewer than eight items, where [] would read past the end.
        for (int r = 0; r < 8; ++r)
            fill.Ref(shop, s, Nth(u8"商品", r), goods.at(static_cast<std::size_t>(r)));
        // A percentage: the black market, shop 11, asks 150, the others 80, 90 or 100.
        fill.Number(shop, s, u8"折扣", k == 11 ? 150 : random.Range(8, 10) * 10);
    }

    const std::vector<int> consumables = Join(items.potions, items.gems);
    for (int k = 0; k < static_cast<int>(kHeroes.size()); ++k) {
        // Heroes 0 to 3 are the party and get fixed levels of 12, 15, 18 and 21.
        const int level = k < 4 ? 12 + 3 * k : random.Range(1, 45);
        // At level 45 this reaches at most 80 + 45 * 26 = 1250, well inside 16 bits.
        const int life = 80 + level * random.Range(18, 26);
        const int mana = 20 + level * random.Range(4, 12);
        fill.Text(hero, k, u8"姓名", kHeroes[k]);
        fill.Text(hero, k, u8"称号", kTitles[k % kTitles.size()]);
        fill.Number(hero, k, u8"等级", level);
        fill.Number(hero, k, u8"经验", 100 * level + random.Range(0, 99));
        // Current life is drawn downwards from the maximum, so it never exceeds it: with 400 it
        // lies between 267 and 400.
        fill.Number(hero, k, u8"生命", life - random.Range(0, life / 3));
        fill.Number(hero, k, u8"最大 生命", life);
        fill.Number(hero, k, u8"魔力", mana - random.Range(0, mana / 2));
        fill.Number(hero, k, u8"最大 魔力", mana);
        fill.Number(hero, k, u8"力量", 8 + level / 2 + random.Range(0, 10));
        fill.Number(hero, k, u8"敏捷", 8 + level / 3 + random.Range(0, 12));
        fill.Ref(hero, k, u8"武器", random.Pick(items.weapons));
        fill.Ref(hero, k, u8"护甲", random.Pick(items.armours));
        // Drawn without repeats, so no hero knows a skill twice. The plain indexing below relies
        // on there being at least four skills.
        const std::vector<int> learnt = random.Distinct(Span(0, skillCount), 4);
        for (int r = 0; r < 4; ++r) {
            fill.Ref(hero, k, Nth(u8"技能", r), learnt[static_cast<std::size_t>(r)]);
            fill.Number(hero, k, Nth(u8"熟练", r), random.Range(0, 100));
        }
        const std::vector<int> carried = random.Distinct(consumables, 3);
        for (int r = 0; r < 3; ++r) {
            fill.Ref(hero, k, Nth(u8"物品", r), carried[static_cast<std::size_t>(r)]);
            fill.Number(hero, k, Nth(u8"数量", r), random.Range(1, 9));
        }
        fill.Ref(hero, k, u8"故乡", random.Range(0, sceneCount - 1));
    }

    const std::vector<int> loot = Join(Join(items.potions, items.gems), items.weapons);
    for (std::size_t kind = 0; kind < kMonsterKinds.size(); ++kind)
        for (std::size_t m = 0; m < kMonsters.size(); ++m) {
            const int k = static_cast<int>(kind * kMonsters.size() + m);
            // Goes from 1 to 35, the last being kind 5, monster 9: 1 + 30 + 4. The experience
            // below then peaks at 5 * 35 * 35 = 6125.
            const int level = 1 + 6 * static_cast<int>(kind) + static_cast<int>(m) / 2;
            std::u8string name(kMonsterKinds[kind]);
            name += kMonsters[m];
            fill.Text(monster, k, u8"名称", name);
            fill.Number(monster, k, u8"等级", level);
            fill.Number(monster, k, u8"生命", 12 * level + random.Range(0, 20));
            fill.Number(monster, k, u8"攻击", 3 * level + random.Range(0, 8));
            fill.Number(monster, k, u8"防御", 2 * level + random.Range(0, 6));
            fill.Number(monster, k, u8"经验", 5 * level * level);
            const std::vector<int> drops = random.Distinct(loot, 2);
            for (int r = 0; r < 2; ++r) {
                fill.Ref(monster, k, Nth(u8"掉落", r), drops[static_cast<std::size_t>(r)]);
                // The first drop is the common one, at 20 to 60 and up to three pieces; the second
                // is rare, at 1 to 10 and a single piece.
                fill.Number(monster, k, Nth(u8"几率", r),
                            r == 0 ? random.Range(20, 60) : random.Range(1, 10));
                fill.Number(monster, k, Nth(u8"数目", r), r == 0 ? random.Range(1, 3) : 1);
            }
            // Starts at 3, so the first three scenes are nobody's habitat.
            fill.Ref(monster, k, u8"栖息地", random.Range(3, sceneCount - 1));
            fill.Ref(monster, k, u8"绝技", random.Range(0, skillCount - 1));
        }

    // Throws before main has touched the output files, so an incomplete world leaves an earlier
    // sample in place.
    fill.CheckComplete();
}

// Prints layout messages and remembers that there was one. LoadLayout can report a problem without
// throwing, and main uses the flag to stop on it.
class PrintedMessages : public corbelle::Messages {
public:
    void Show(const std::string& gbkText) override
    {
        std::fprintf(stderr, "%s\n", corbelle::GbkToUtf8(gbkText).c_str());
        shown = true;
    }
    bool shown = false;
};

}  // namespace

// Returns 2 for wrong arguments, 1 when loading, filling or writing fails, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SETTING_INI DATA_FILE INDEX_FILE\n", argv[0]);
        return 2;
    }
    try {
        Document doc;
        PrintedMessages messages;
        corbelle::LoadLayout(doc, argv[1], messages);
        if (messages.shown || doc.TypeCount() == 0) {
            std::fprintf(stderr, "%s: the layout did not load cleanly\n", argv[1]);
            return 1;
        }
        FillWorld(doc);

        // Fresh files, so that writing over an earlier sample leaves no backups.
        const std::filesystem::path data = argv[2];
        const std::filesystem::path index = argv[3];
        // Removing a file that does not exist is no error; other failures throw and end in the
        // last handler.
        std::filesystem::remove(data);
        std::filesystem::remove(index);
        // Warnings are printed but leave the exit status at 0.
        for (const std::string& warning : corbelle::WriteSavePair(doc, data, index).warnings)
            std::fprintf(stderr, "%s\n", corbelle::GbkToUtf8(warning).c_str());
    } catch (const corbelle::Error& e) {
        // This error carries GBK text, unlike the exceptions below, and has to be converted before
        // printing.
        std::fprintf(stderr, "%s\n", corbelle::GbkToUtf8(e.Text()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
