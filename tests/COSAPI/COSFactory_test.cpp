/*
 * Checks the COS factory's tables and its assembly of COS instances against two reference texts
 * and a journaling fake core. The reference texts are parsed into one line per core class and one
 * per device type. Each entry is then compared with the row that COSFactory::findCOSType returns,
 * and with the device-type list kDevCOSTypes. Later tests use fake::Core, which appends getter
 * names and destructor names to a fake::Journal and counts live objects. They check the order in
 * which assembly asks the core for its APIs, that a failing step releases everything, that one
 * transport is shared and destroyed last, and how CommonCore getters handle null or unserved
 * outputs.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "COSFactory.h"
#include "COSInstance.h"
#include "FakeCore.h"

namespace {

// The COS types of each core class, with the constants after the COS type
// and the device type of each COS type, as the reference lists give them.
// "per type" rows give the constants after the device type.
const char* const kReferenceCores = R"(
HIDEWalletCore | none | 0 (0x05), 1 (0x06)
OrvaneCore | none | 7 (0x0b)
SKFCore | 0 | 9 (0x15)
VudiDiskCore | none | 13 (0x11), 14 (0x12), 15 (0x13)
FPModuleCore | none | 16 (0x16)
FPDiskRZKTCore | none | 17 (0x17)
SafeDiskCore | none | 19 (0x18), 50 (0x2b)
SerialMOCFPModuleCore | none | 20 (0x14)
HIDMultiCardCore | none | 21 (0x1a)
FPDiskType1Core | 1 | 22 (0x1b)
FPDiskLoaderCore | none | 23 (0x1c)
HIDMOCFPModuleCore | none | 24 (0x1d), 36 (0x23), 48 (0x2a), 51 (0x2c), 53 (0x2e), 58 (0x31), 61 (0x35), 66
    (0x39), 71 (0x3d), 111 (0x50), 112 (0x51)
WBFMOHFPModuleCore | per type | 25 (0x1e; 0), 37 (0x23; 1), 54 (0x2f; 1), 55 (0x30; 1), 64 (0x37; 1), 67
    (0x3a; 1), 83 (0x45; 1), 90 (0x48; 1), 105 (0x4d; 1), 129 (0x58; 1), 138 (0x5c; 1), 166 (0x68; 1)
FPDiskTestCOSCore | none | 26 (0x1f)
CCIDCommonCore | none | 27 (0x0d)
FPDiskType2Core | 1 | 29 (0x20)
FPDiskType3Core | 1 | 30 (0x21)
EWalletLoaderCore | none | 31 (0x06), 35 (0x24), 38 (0x25), 65 (0x38), 68 (0x3b), 72 (0x3e), 116 (0x53), 135
    (0x5a), 145 (0x60), 163 (0x67)
SerialFPLoaderCore | none | 32 (0x14)
MassBrennK577Core | none | 33 (0x22)
SerialN471LoaderCore | none | 34 (0x14)
CCoreTFCore | none | 39 (0x26), 43 (0x28)
OrvaneUKeyCore | none | 40 (0x0b)
HIDKeyboardCore | none | 41 (0x0b)
BluetoothKeyboardCore | none | 42 (0x27)
CCoreBlockDiskCore | none | 44 (0x29)
HIDFPModulePureCore | none | 45 (0x23), 131 (0x51)
MassBrennK577PureCore | none | 46 (0x22)
SerialFPModulePureCore | none | 47 (0x14)
SerialMOHFPModuleCore | 0 | 52 (0x14)
WBFMOCFPModuleCore | none, except where given | 56 (0x30), 79 (0x43), 80 (0x44), 82 (0x45), 84 (0x42), 85
    (0x46), 87 (0x47), 89 (0x48), 92 (0x49), 104 (0x4d), 113 (0x52), 117 (0x54), 120 (0x55), 124 (0x56), 127
    (0x57), 149 (0x62), 150 (0x63), 172 (0x6a; 10, 0), 176 (0x69), 178 (0x6d; 0, 1), 190 (0x73), 223 (0x71)
TaxDiskCore | none | 59 (0x32)
CCIDFPLoaderCore | none | 60 (0x34)
WBFMOSFPModulePureCore | none | 62 (0x36), 76 (0x41), 78 (0x42), 98 (0x4a), 100 (0x4b)
WBFMOSFPModuleCore | none | 63 (0x36), 74 (0x40), 75 (0x41), 77 (0x42), 97 (0x47), 99 (0x4a), 101 (0x4b),
    162 (0x57)
BluetoothPrinterCore | none | 69 (0x3c)
HIDLegacyKeyCore | none | 70 (0x2d)
WBFMOH160FPModuleCore | none | 81 (0x44), 86 (0x46), 88 (0x47), 93 (0x49), 95 (0x43), 118 (0x54), 121
    (0x55), 123 (0x40), 125 (0x56), 161 (0x42), 171 (0x69), 191 (0x73), 201 (0x75), 208 (0x36)
SerialMOSFPModuleCore | none | 91 (0x14)
WBFMOH160FPModulePureCore | none | 94 (0x49), 96 (0x43), 107 (0x46), 119 (0x54), 122 (0x55), 126 (0x56), 137
    (0x40), 170 (0x69), 192 (0x73), 203 (0x75)
SerialBIOSFPModuleCore | none | 102 (0x14)
WBFFPLoaderCore | none | 103 (0x4c)
WBFMOH96FPModuleCore | per type | 106 (0x4e; 0), 109 (0x4f; 0), 114 (0x52; 0), 186 (0x71; 32), 197 (0x74;
    10)
WBFMOHFPModulePureCore | none | 108 (0x4d), 130 (0x58), 139 (0x5c), 164 (0x68)
WBFMOH96FPModulePureCore | per type | 110 (0x4f; 0), 115 (0x52; 0), 182 (0x6e; 0), 187 (0x71; 32), 199
    (0x74; 10)
WBFMOCFPModulePureCore | none | 128 (0x57), 148 (0x62), 151 (0x63)
WBFQMXVMOCFPModuleCore | none | 132 (0x59), 165 (0x68)
WBFQMXVMOH160FPModuleCore | none | 133 (0x59)
WBFQMXVMOH160FPModulePureCore | none | 134 (0x59)
HIDQMXVMOCFPModuleCore | none | 136 (0x5b)
SKFMOSKeyCore | none | 140 (0x15)
USBMockSPICore | none | 141 (0x5d)
SerialSimpleFPModuleCore | none | 142 (0x14)
WBFMOHG3FPModulePureCore | per type | 143 (0x5e; G3-A, 0), 147 (0x61; G3-B, 0), 153 (0x64; G3-B, 0), 155
    (0x65; G3-B, 0), 168 (0x65; G3-C, 0), 174 (0x6a; G3-B, 15), 180 (0x6d; G3-B, 0)
SerialMOH80FPModuleCore | 0 | 144 (0x14)
WBFMOHG3FPModuleCore | per type | 146 (0x61; G3-B, 0), 152 (0x64; G3-B, 0), 154 (0x65; G3-B, 0), 158 (0x5e;
    G3-A, 0), 167 (0x65; G3-C, 0), 173 (0x6a; G3-B, 15), 179 (0x6d; G3-B, 0), 181 (0x6e; G3-D, 0)
SerialMOHG3FPModulePureCore | G3-A | 156 (0x14)
SerialMOHG3FPModuleCore | G3-A | 157 (0x14)
SerialLockFPModuleCore | none | 159 (0x14)
USBDuroBootLoaderCore | none | 160 (0x5f)
SKFUKeyCore | none | 169 (0x69), 196 (0x71)
Safe2DiskCore | none | 175 (0x6b)
FPDiskAlcorCore | 0 | 177 (0x6c)
HIDLockFPModuleCore | none | 183 (0x6f)
HIDLockFPLoaderCore | none | 184 (0x70)
WBFFPLoader2Core | 1 | 185 (0x6a), 189 (0x71), 200 (0x74), 204 (0x75)
QuentaZ581Core | none | 188 (0x72)
SKFUartUKeyCore | none | 193 (0x73)
WBFMOCDataFPModuleCore | per type | 194 (0x6a; 10, 0, 0), 198 (0x74; 10, 0, 0), 202 (0x75; 10, 0, 0), 225
    (0x6a; 10, 0, 1)
SKFSerialCore | none | 195 (0x14)
WBFMOCSecureFPModuleCore | 10, 0 | 205 (0x74), 206 (0x75), 226 (0x6a)
USBDownloadToolCore | none | 207 (0x76)
WBFMOCDataAdvFPModuleCore | 10 | 209 (0x6a)
SKFSPIKeyCore | none | 210 (0x77)
SerialMOCDataAdvFPModuleCore | none | 211 (0x14)
SerialLock2FPModuleCore | none | 212 (0x14)
SerialFPLock2LoaderCore | none | 213 (0x14)
SerialMOCAdvFPModuleCore | per type | 214 (0x14; 0), 216 (0x14; 1)
WBFMOCAdvFPModuleCore | none | 215 (0x73)
SKFAdvUKeyCore | none | 217 (0x69), 220 (0x71)
SKFAdvUartUKeyCore | none | 218 (0x73)
SKFAdvSerialCore | none | 219 (0x14)
USBNextNBCore | none | 221 (0x78)
USBLockModuleCore | none | 222 (0x79)
HIDFidoCore | none | 224 (0x5b)
SerialFP2LoaderCore | none | 227 (0x14)
)";

// The COS types of each device type, in enumeration order.
const char* const kReferenceDevTypes = R"(
0x05: 0
0x06: 1, 31
0x07: 3
0x08: 4
0x09: 5
0x0a: 6
0x0b: 7, 40, 41
0x0c: 8
0x0d: 27
0x0e: 10
0x0f: 11
0x10: 12
0x11: 13
0x12: 14
0x13: 15
0x14: 20, 18, 32, 34, 47, 52, 91, 102, 142, 144, 156, 157, 159, 195, 211, 212, 213, 214, 216, 219, 227
0x15: 9, 140
0x16: 16
0x17: 17
0x18: 19
0x1a: 21
0x1b: 22
0x1c: 23
0x1d: 24
0x1e: 25
0x1f: 26
0x20: 29
0x21: 30
0x22: 33, 46
0x23: 36, 45, 37
0x24: 35
0x25: 38
0x26: 39
0x27: 42
0x28: 43
0x29: 44
0x2a: 48
0x2b: 50
0x2c: 51
0x2d: 70
0x2e: 53
0x2f: 54
0x30: 55, 56
0x31: 57, 58
0x32: 59
0x34: 60
0x35: 61
0x36: 63, 62, 208
0x37: 64
0x38: 65
0x39: 66
0x3a: 67
0x3b: 68
0x3c: 69
0x3d: 71
0x3e: 72
0x3f: 73
0x40: 74, 123
0x41: 75
0x42: 77, 84, 161
0x43: 79, 95, 96
0x44: 80, 81
0x45: 82, 83
0x46: 85, 86, 107
0x47: 87, 88, 97
0x48: 89, 90
0x49: 92, 93, 94
0x4a: 99, 98
0x4b: 101, 100
0x4c: 103
0x4d: 104, 105, 108
0x4e: 106
0x4f: 109, 110
0x50: 111
0x51: 112, 131
0x52: 113, 114, 115
0x53: 116
0x54: 117, 118, 119
0x55: 120, 121, 122
0x56: 124, 125, 126
0x57: 127, 128, 162
0x58: 129, 130
0x59: 132, 133, 134
0x5a: 135
0x5b: 136, 224
0x5c: 138, 139
0x5d: 141
0x5e: 143, 158
0x5f: 160
0x60: 145
0x61: 146, 147
0x62: 149, 148
0x63: 150, 151
0x64: 152, 153
0x65: 154, 155, 167, 168
0x67: 163
0x68: 164, 165, 166
0x69: 169, 170, 171, 176, 217
0x6a: 172, 173, 174, 185, 194, 209, 225, 226
0x6b: 175
0x6c: 177
0x6d: 178, 179, 180
0x6e: 181, 182
0x6f: 183
0x70: 184
0x71: 186, 187, 189, 196, 220, 223
0x72: 188
0x73: 190, 191, 192, 193, 215, 218
0x74: 198, 197, 199, 200, 205
0x75: 202, 201, 203, 204, 206
0x76: 207
0x77: 210
0x78: 221
0x79: 222
)";

// Joins continuation lines (indented) to the line they continue.
std::vector<std::string> logicalLines(const char* text) {
    // A line that starts with a space continues the previous one. Its leading spaces are dropped
    // and a single space joins it, so "... 61 (0x35), 66" followed by "    (0x39), ..." becomes
    // "... 66 (0x39), ...". Empty lines are skipped, which also drops the blank first line of each
    // raw string.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == ' ' && !lines.empty()) {
            lines.back() += " " + line.substr(line.find_first_not_of(' '));
        } else {
            lines.push_back(line);
        }
    }
    return lines;
}

// One "COS type (device type[; constants])" entry of a core line.
struct TypeEntry {
    // The decimal COS type, parsed from the text before " (".
    _COSAPI_COSTYPE cosType;
    // Parsed as hex from the text inside the parentheses, up to "; ".
    _DEV_DEVTYPE devType;
    // True for entries such as "25 (0x1e; 0)", which carry their own constants. In that case
    // constants holds the text after "; ", for example "G3-A, 0".
    bool hasConstants;
    std::string constants;
};

// Walks "cos (dev[; constants])" entries left to right and returns them in text order. For "25
// (0x1e; 0), 37 (0x23; 1)": open=2 and close=10, so cosType=25. The inner text is "0x1e; 0", which
// gives devType 0x1e (stoi with base 16 accepts the 0x prefix) and constants "0". The next entry
// then starts at the '3' of 37.
std::vector<TypeEntry> typeEntries(const std::string& types) {
    std::vector<TypeEntry> entries;
    size_t at = 0;
    while (at < types.size()) {
        const size_t open = types.find(" (", at);
        const size_t close = types.find(')', open);
        // If no further " (" or ')' is found, the parse stops and returns what it has.
        if (open == std::string::npos || close == std::string::npos) break;
        TypeEntry entry{std::stoi(types.substr(at, open - at)), 0, false, ""};
        const std::string inner = types.substr(open + 2, close - open - 2);
        const size_t semicolon = inner.find("; ");
        // When there is no "; ", semicolon is npos and the whole inner text is the device type.
        entry.devType = std::stoi(inner.substr(0, semicolon), nullptr, 16);
        if (semicolon != std::string::npos) {
            entry.hasConstants = true;
            entry.constants = inner.substr(semicolon + 2);
        }
        entries.push_back(entry);
        // Jumps from the ')' past ", " to the next digit, so the separators between entries are
        // never parsed. Text inside the parentheses, such as "G3-B", was already consumed with
        // that entry.
        at = types.find_first_of("0123456789", close);
        if (at == std::string::npos) break;
    }
    return entries;
}

// Renders the row's args in the same format as the reference constants. First comes the name of
// the G3 table if args.g3 points at one of the four known tables, then each of the count values,
// comma-separated. For g3 == &kG3_B, count 1 and value[0] 15, the result is "G3-B, 15". With no
// table and count 0 the result is empty, which is what "none" expects.
std::string argsText(const COSCoreArgs& args) {
    std::string text;
    if (args.g3 == &kG3_A) text = "G3-A";
    if (args.g3 == &kG3_B) text = "G3-B";
    if (args.g3 == &kG3_C) text = "G3-C";
    if (args.g3 == &kG3_D) text = "G3-D";
    for (size_t i = 0; i < args.count; ++i) {
        if (!text.empty()) text += ", ";
        text += std::to_string(args.value[i]);
    }
    return text;
}

// Looks up a row and reports a missing one as a non-fatal failure. It then returns a static
// value-initialised row, so callers can still read fields and the test continues instead of
// dereferencing null.
const COSTypeRow& row(_COSAPI_COSTYPE cosType) {
    const COSTypeRow* found = COSFactory::findCOSType(cosType);
    EXPECT_NE(found, nullptr) << cosType;
    static const COSTypeRow none{};
    return found != nullptr ? *found : none;
}

// Each reference line has the form "core | constants | entries". The constants column applies to
// every entry that has no "; ..." of its own.
TEST(COSFactoryTables, EveryCoreRowMatchesTheReference) {
    std::set<CoreKind> kindsSeen;
    size_t cosTypes = 0;
    for (const std::string& line : logicalLines(kReferenceCores)) {
        const size_t bar1 = line.find(" | ");
        const size_t bar2 = line.find(" | ", bar1 + 3);
        ASSERT_NE(bar2, std::string::npos) << line;
        const std::string core = line.substr(0, bar1);
        const std::string constants = line.substr(bar1 + 3, bar2 - bar1 - 3);
        const std::string types = line.substr(bar2 + 3);
        // These three column values mean that entries without their own constants expect an empty
        // args text. Any other value is the expected text for those entries. So for
        // "WBFMOCSecureFPModuleCore | 10, 0 | 205 (0x74)", COS type 205 expects "10, 0". Under
        // "none, except where given", 172 expects "10, 0" and 56 expects "".
        const bool noConstants = constants == "none" || constants == "per type" ||
                                 constants == "none, except where given";
        CoreKind kind = CoreKind::None;
        for (const TypeEntry& entry : typeEntries(types)) {
            const _COSAPI_COSTYPE cosType = entry.cosType;
            const COSTypeRow& r = row(cosType);
            SCOPED_TRACE(core + " " + std::to_string(cosType));
            EXPECT_EQ(r.devType, entry.devType);
            const std::string expected = entry.hasConstants ? entry.constants : noConstants ? "" : constants;
            EXPECT_EQ(argsText(r.args), expected);
            // One core class per line, and no class on two lines.
            if (kind == CoreKind::None) {
                kind = r.core;
                EXPECT_NE(kind, CoreKind::None);
                EXPECT_TRUE(kindsSeen.insert(kind).second);
            }
            EXPECT_EQ(r.core, kind);
            ++cosTypes;
        }
    }
    // The total number of entries across all core lines. Together with the size check below, it
    // ties the table to exactly these rows.
    EXPECT_EQ(cosTypes, 214u);

    // COS types with a device type and no core; 2, 28 and 49 have neither.
    const std::map<_COSAPI_COSTYPE, _DEV_DEVTYPE> coreless = {{3, 0x07},  {4, 0x08},  {5, 0x09},  {6, 0x0a},
                                                              {8, 0x0c},  {10, 0x0e}, {11, 0x0f}, {12, 0x10},
                                                              {18, 0x14}, {57, 0x31}, {73, 0x3f}};
    // These rows carry only a device type. Their core stays CoreKind::None.
    for (const auto& [cosType, devType] : coreless) {
        EXPECT_EQ(row(cosType).core, CoreKind::None) << cosType;
        EXPECT_EQ(row(cosType).devType, devType) << cosType;
    }
    // The row count must equal the cored entries plus the coreless ones, so the table holds no
    // rows beyond the two lists.
    EXPECT_EQ(std::size(kCOSTypeRows), 214u + coreless.size());
    // COS types 2, 28 and 49 lie inside the numbered range but have no row. 228 lies past the end
    // and -1 is negative; none of them is found.
    for (_COSAPI_COSTYPE cosType : {2, 28, 49, 228, -1}) EXPECT_EQ(COSFactory::findCOSType(cosType), nullptr);
}

// Spot checks that do not depend on the reference parsing, including fields of the G3 tables
// reached through rows 181 and 143.
TEST(COSFactoryTables, NamedCoresStandWhereExpected) {
    EXPECT_EQ(row(227).core, CoreKind::SerialFP2LoaderCore);
    EXPECT_EQ(row(194).core, CoreKind::WBFMOCDataFPModuleCore);
    EXPECT_EQ(row(225).core, CoreKind::WBFMOCDataFPModuleCore);
    EXPECT_EQ(row(185).core, CoreKind::WBFFPLoader2Core);
    EXPECT_EQ(row(160).core, CoreKind::USBDuroBootLoaderCore);
    EXPECT_EQ(row(181).core, CoreKind::WBFMOHG3FPModuleCore);
    EXPECT_EQ(row(181).args.g3->cropHeight, 107u);
    EXPECT_STREQ(row(143).args.g3->sensorName, "RU528");
}

// Vectors compare element by element, so the order of COS types within each device type matters.
// Map equality also rules out any extra or missing device type.
TEST(COSFactoryTables, DeviceTypesListTheirCOSTypesInReferenceOrder) {
    std::map<_DEV_DEVTYPE, std::vector<_COSAPI_COSTYPE>> expected;
    for (const std::string& line : logicalLines(kReferenceDevTypes)) {
        const size_t colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        // The key is parsed as hex. The items after the colon keep their leading space, which stoi
        // skips.
        std::vector<_COSAPI_COSTYPE>& list = expected[std::stoi(line.substr(0, colon), nullptr, 16)];
        std::istringstream in(line.substr(colon + 1));
        std::string item;
        while (std::getline(in, item, ',')) list.push_back(std::stoi(item));
    }
    // 137 joins its full-core siblings under 0x40.
    expected[0x40].push_back(137);

    // Groups kDevCOSTypes by device type, keeping table order within each group.
    std::map<_DEV_DEVTYPE, std::vector<_COSAPI_COSTYPE>> actual;
    for (const DevCOSType& entry : kDevCOSTypes) actual[entry.devType].push_back(entry.cosType);
    EXPECT_EQ(actual, expected);

    // The longest list is 0x14 with 21 COS types. The per-device-type limit must equal that
    // length, so it is neither too small nor larger than any real list.
    size_t longest = 0;
    for (const auto& entry : expected) longest = std::max(longest, entry.second.size());
    EXPECT_EQ(longest, COSAPI_MAX_COSTYPES_PER_DEVTYPE);
}

TEST(COSFactoryTables, CosTypesFromDevType) {
    // count starts at 99, so the test shows the call overwrites it.
    _COSAPI_COSTYPE list[COSAPI_MAX_COSTYPES_PER_DEVTYPE] = {};
    size_t count = 99;
    ASSERT_EQ(COSFactory::cosTypesFromDevType(0x14, list, &count), COSRet::OK);
    EXPECT_EQ(count, 21u);
    EXPECT_EQ(list[0], 20);
    EXPECT_EQ(list[1], 18);
    EXPECT_EQ(list[2], 32);
    EXPECT_EQ(list[20], 227);

    count = 0;
    // A null list is accepted, and only the count is returned.
    EXPECT_EQ(COSFactory::cosTypesFromDevType(0x6a, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 8u);

    // 0x41 carries 75 only, though 76 opens through it.
    ASSERT_EQ(COSFactory::cosTypesFromDevType(0x41, list, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list[0], 75);

    // Unsupported device types, including 0, return DEV_TYPE_UNSUPPORT and leave count at the 7
    // written before the call.
    for (_DEV_DEVTYPE devType : {0x19, 0x66, 0x7e01, 0}) {
        count = 7;
        EXPECT_EQ(COSFactory::cosTypesFromDevType(devType, list, &count), COSRet::DEV_TYPE_UNSUPPORT) << devType;
        EXPECT_EQ(count, 7u);
    }
    // A null count pointer is refused even when the device type is valid.
    EXPECT_EQ(COSFactory::cosTypesFromDevType(0x14, list, nullptr), COSRet::ARGUMENTBAD);
}

TEST(COSFactoryTables, DevTypeFromCOSType) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        COSRet result;
        _DEV_DEVTYPE devType;
    };
    // 76 resolves to 0x41 even though 0x41's own list holds only 75, and 137 resolves to 0x40.
    // Types without a row leave the -5 sentinel untouched.
    const Case cases[] = {
        {76, COSRet::OK, 0x41},  {78, COSRet::OK, 0x42},  {137, COSRet::OK, 0x40},
        {3, COSRet::OK, 0x07},   {188, COSRet::OK, 0x72}, {194, COSRet::OK, 0x6a},
        {2, COSRet::DEV_TYPE_UNSUPPORT, -5}, {228, COSRet::DEV_TYPE_UNSUPPORT, -5},
    };
    for (const Case& c : cases) {
        // The sentinel shows whether the call wrote the output.
        _DEV_DEVTYPE devType = -5;
        EXPECT_EQ(COSFactory::devTypeFromCOSType(c.cosType, &devType), c.result) << c.cosType;
        EXPECT_EQ(devType, c.devType) << c.cosType;
    }
    EXPECT_EQ(COSFactory::devTypeFromCOSType(194, nullptr), COSRet::ARGUMENTBAD);
}

// Each COS type either has no core (3, 73) or no row (2, 228, -1). The outputs are pre-set to the
// non-null value 1 so the test can see them cleared to null.
TEST(COSFactory, COSTypesWithoutACoreBuildNothing) {
    for (_COSAPI_COSTYPE cosType : {2, 3, 73, 228, -1}) {
        CommonCore* core = reinterpret_cast<CommonCore*>(1);
        EXPECT_EQ(COSFactory::getCommonCore(cosType, &core), COSRet::NOT_SUPPORTED) << cosType;
        EXPECT_EQ(core, nullptr);
        COSInstance* instance = reinterpret_cast<COSInstance*>(1);
        EXPECT_EQ(COSFactory::getCOSInstance(nullptr, cosType, &instance), COSRet::NOT_SUPPORTED) << cosType;
        EXPECT_EQ(instance, nullptr);
    }
    // With null output pointers the calls return ARGUMENTBAD, even for 194, which has a core.
    EXPECT_EQ(COSFactory::getCommonCore(194, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSFactory::getCOSInstance(nullptr, 194, nullptr), COSRet::ARGUMENTBAD);
    // Releasing a null instance returns OK.
    EXPECT_EQ(COSFactory::releaseCOSInstance(nullptr), COSRet::OK);
}

// The journal names of the core getters, in the order assembly calls them. The list serves both as
// the expected event sequence and as the set of steps to make fail.
const std::vector<std::string> kGetterOrder = {"transport", "ewallet", "fp",   "auth", "dev",  "skf",
                                               "disk",      "test",    "reader", "reserved", "pnvb", "tax",
                                               "printer",   "qmxv",    "spi"};

// assembleCOSInstance is handed a heap core. The journal shows "~core" right after the last
// getter, so the core is destroyed inside assembly once the instance holds its API objects.
TEST(COSFactory, AssemblyAsksInGetterOrderAndReleasesTransportLast) {
    fake::Journal journal;
    COSInstance* instance = nullptr;
    ASSERT_EQ(COSFactory::assembleCOSInstance(new fake::Core(journal), &instance), COSRet::OK);
    ASSERT_NE(instance, nullptr);
    std::vector<std::string> expected = kGetterOrder;
    expected.push_back("~core");
    EXPECT_EQ(journal.events, expected);

    EXPECT_NE(instance->baseAPI(), nullptr);
    EXPECT_NE(instance->fpAPI(), nullptr);
    EXPECT_NE(instance->devAPI(), nullptr);
    EXPECT_NE(instance->authAPI(), nullptr);
    EXPECT_NE(instance->testAPI(), nullptr);
    EXPECT_EQ(instance->skfAPI(), nullptr);
    EXPECT_EQ(instance->spiAPI(), nullptr);
    // Every object shares the one transport.
    EXPECT_EQ(static_cast<fake::Dev*>(instance->devAPI())->transport(), instance->baseAPI());
    // Live objects remaining: the shared transport plus the eight non-null API objects.
    EXPECT_EQ(journal.live, 9);  // the transport and eight API objects

    // Clearing the journal leaves only the release's events for the ordering checks below.
    journal.events.clear();
    EXPECT_EQ(COSFactory::releaseCOSInstance(instance), COSRet::OK);
    EXPECT_EQ(journal.live, 0);
    ASSERT_FALSE(journal.events.empty());
    EXPECT_EQ(journal.events.back(), "~transport");
    // The fingerprint operations go first: their worker threads use the
    // device and the transport until they are joined.
    EXPECT_EQ(journal.events.front(), "~fp");
}

TEST(COSFactory, AFailingStepLeavesNothingBehind) {
    // fake::Core built with a step name fails that step. Each pass makes a different getter fail
    // and expects DEV_BUSY, a null instance and no live objects.
    for (size_t failing = 0; failing < kGetterOrder.size(); ++failing) {
        const std::string step = kGetterOrder[failing];
        SCOPED_TRACE(step);
        fake::Journal journal;
        COSInstance* instance = reinterpret_cast<COSInstance*>(1);
        EXPECT_EQ(COSFactory::assembleCOSInstance(new fake::Core(journal, step), &instance), COSRet::DEV_BUSY);
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(journal.live, 0);
        // Nothing is asked after the failing step, and the core goes.
        const std::vector<std::string> asked(kGetterOrder.begin(), kGetterOrder.begin() + failing + 1);
        EXPECT_TRUE(std::equal(asked.begin(), asked.end(), journal.events.begin()));
        EXPECT_EQ(journal.events.back(), "~core");
        // The transport, once made, goes after every API object.
        if (failing > 0) {
            const auto transport = std::find(journal.events.begin(), journal.events.end(), "~transport");
            ASSERT_NE(transport, journal.events.end());
            // After the transport is destroyed, only the core's destruction may follow.
            for (auto it = transport + 1; it != journal.events.end(); ++it) EXPECT_EQ(*it, "~core");
        }
    }
}

// Two getDevAPI calls give distinct objects over the same transport, and getBaseAPI hands back
// that transport itself. The journal shows it was made only once. The caller owns all three and
// deletes them, which brings the live count to zero.
TEST(CommonCore, TransportIsMadeOnceAndShared) {
    fake::Journal journal;
    fake::Core core(journal);
    DevAPI* first = nullptr;
    DevAPI* second = nullptr;
    ASSERT_EQ(core.getDevAPI(&first), COSRet::OK);
    ASSERT_EQ(core.getDevAPI(&second), COSRet::OK);
    EXPECT_NE(first, second);
    EXPECT_EQ(static_cast<fake::Dev*>(first)->transport(), static_cast<fake::Dev*>(second)->transport());
    BaseAPIEx* transport = nullptr;
    ASSERT_EQ(core.getBaseAPI(&transport), COSRet::OK);
    EXPECT_EQ(transport, static_cast<fake::Dev*>(first)->transport());
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "transport"), 1);
    delete first;
    delete second;
    delete transport;
    EXPECT_EQ(journal.live, 0);
}

// Null output pointers return ARGUMENTBAD before any transport is made, so nothing stays live.
TEST(CommonCore, NullOutputsMakeNothing) {
    fake::Journal journal;
    fake::Core core(journal);
    EXPECT_EQ(core.getDevAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(core.getFPAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(core.getBaseAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(CommonCore::getNullAPI(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(std::count(journal.events.begin(), journal.events.end(), "transport"), 0);
    EXPECT_EQ(journal.live, 0);

    // The slot starts non-null so the test can see getNullAPI write null into it.
    void* slot = &journal;
    EXPECT_EQ(CommonCore::getNullAPI(&slot), COSRet::OK);
    EXPECT_EQ(slot, nullptr);
}

// The core fails the transport step. The output already holds a live Dev, which the getter
// destroys before writing null, so the live count drops to zero.
TEST(CommonCore, AGetterWithoutTransportDestroysWhatItsOutputHeld) {
    fake::Journal journal;
    fake::Core core(journal, "transport");
    DevAPI* held = new fake::Dev(journal, nullptr, nullptr);
    EXPECT_EQ(core.getDevAPI(&held), COSRet::DEV_BUSY);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(journal.live, 0);
}

// Bare overrides only getUserBaseAPI, and that override fails. Its getters for FP, Dev and SPI
// still return OK and write null, since this core does not serve those kinds. The COS type passed
// to the CommonCore constructor is what cosType() returns.
TEST(CommonCore, KindsACoreDoesNotServeStayEmpty) {
    struct Bare : CommonCore {
        Bare() : CommonCore(3) {}
        COSRet getUserBaseAPI(BaseAPIEx**) override { return COSRet::DEV_BUSY; }
    } bare;
    FPAPI* fp = reinterpret_cast<FPAPI*>(1);
    DevAPI* dev = reinterpret_cast<DevAPI*>(1);
    SPIAPI* spi = reinterpret_cast<SPIAPI*>(1);
    EXPECT_EQ(bare.getFPAPI(&fp), COSRet::OK);
    EXPECT_EQ(bare.getDevAPI(&dev), COSRet::OK);
    EXPECT_EQ(bare.getSPIAPI(&spi), COSRet::OK);
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(spi, nullptr);
    EXPECT_EQ(bare.cosType(), 3);
}

}  // namespace
