/*
 * Checks the built-in device-type table against the slot arrays that dispatch reads. Each of the
 * first DEV_BUILTIN_ROWS rows must sit in the slot of the same index in g_DevTypeList and
 * g_DevFuncLists, and every later slot must be empty. Sampled rows are pinned to their type code,
 * list name and transport, and DevType_FindBuiltin must return that very row, or null for a type
 * no row holds. USB rows are probed with vendor and product ids through acceptsUsbId, while SCSI
 * and Bluetooth rows must carry device names instead of ids.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "DevTypeTable.h"
#include "DeviceIo.h"

namespace {

// Vendor id shared by most USB cases below; the cases with other vendors, and the last one, check
// that the vendor is compared as well as the product.
constexpr uint16_t VTRN = 0x7c1e;

// The entries a slot offers; a slot without a list offers none. (A test that
// puts a built-in row of the run-time range behind a model gives it back as
// a copy.)
DevFuncList entriesOf(const DevFuncList* list) { return list != nullptr ? *list : DevFuncList{}; }

// Compares the five entries field by field rather than the pointers, so a slot holding a copy of a
// row's list still counts as the same; a null list on either side compares as all-null entries.
bool sameEntries(const DevFuncList* a, const DevFuncList* b) {
    const DevFuncList x = entriesOf(a);
    const DevFuncList y = entriesOf(b);
    return x.enumDevice == y.enumDevice && x.connect == y.connect && x.disConnect == y.disConnect &&
           x.sendCmd == y.sendCmd && x.reset == y.reset;
}

TEST(DevTypeTable, BuiltinRowsFillSlotsInOrderAndLeaveTheRestFree) {
    for (size_t slot = 0; slot < DEV_BUILTIN_ROWS; ++slot) {
        EXPECT_EQ(g_DevTypeRows[slot].type, g_DevTypeList[slot]) << "slot " << slot;
        EXPECT_TRUE(sameEntries(g_DevTypeRows[slot].list, g_DevFuncLists[slot])) << "slot " << slot;
    }
    // Every slot from DEV_BUILTIN_ROWS up to DEV_TYPE_SLOTS must hold type 0 and no list, the
    // state later tests rely on when they look for a free slot.
    for (size_t slot = DEV_BUILTIN_ROWS; slot < DEV_TYPE_SLOTS; ++slot) {
        EXPECT_EQ(0, g_DevTypeList[slot]) << "slot " << slot;
        EXPECT_EQ(nullptr, g_DevFuncLists[slot]) << "slot " << slot;
    }
}

TEST(DevTypeTable, SampledRowsKeepTheirSlotTypeListAndTransport) {
    struct Case {
        size_t slot;
        int32_t type;
        const char* listName;
        DevTransport transport;
    };
    const Case cases[] = {
        {0, 0x0d, "g_CCID_FuncList", DevTransport::CCID},
        {9, 0x0f, "g_BluetoothCommon_FuncList", DevTransport::Bluetooth},
        {14, 0x14, "g_SerailComm_FuncList", DevTransport::Serial},
        {22, 0x20, "g_MassOvrelDisk2_FuncList", DevTransport::ScsiGeneric},
        {24, 0x1c, "g_MassFPDiskLoader_FuncList", DevTransport::BulkOnly},
        {26, 0x1e, "g_USBWBF_FuncList", DevTransport::UsbWbf},
        {31, 0x25, "g_Hid_WBFLoader_FuncList", DevTransport::Hid},
        {32, 0x26, "g_MassTFCard_FuncList", DevTransport::ScsiGeneric},
        {43, 0x34, "g_CCID_THMLoader_FuncList", DevTransport::CCID},
        {95, 0x6a, "g_USBWBF_Common80_FuncList", DevTransport::UsbWbf},
        {108, 0x79, "g_USBWBF_LockModule_FuncList", DevTransport::UsbWbf},
    };
    for (const Case& c : cases) {
        const DevTypeRow& row = g_DevTypeRows[c.slot];
        EXPECT_EQ(c.type, row.type) << "slot " << c.slot;
        EXPECT_STREQ(c.listName, row.listName) << "slot " << c.slot;
        EXPECT_EQ(c.transport, row.transport) << "slot " << c.slot;
        // Compared by address, so the lookup must return the table's own row and not a copy of it.
        EXPECT_EQ(&row, DevType_FindBuiltin(c.type));
    }
    // 0x0e falls between the built-in types 0x0d and 0x0f and has no row; 0 is the value free
    // slots hold and must not match a row either.
    EXPECT_EQ(nullptr, DevType_FindBuiltin(0x0e));
    EXPECT_EQ(nullptr, DevType_FindBuiltin(0));
}

TEST(DevTypeTable, ListNamesAreDistinctFuncLists) {
    std::set<std::string> seen;
    for (const DevTypeRow& row : g_DevTypeRows) {
        const std::string name = row.listName;
        // rfind with start 0 only tests the "g_" prefix; find returns the first "_FuncList", so
        // landing exactly 9 characters before the end also means the suffix appears nowhere
        // earlier.
        EXPECT_EQ(0u, name.rfind("g_", 0)) << name;
        EXPECT_EQ(name.size() - 9, name.find("_FuncList")) << name;
        // set::insert reports false on a name seen before, which catches two rows sharing one list
        // name.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
}

// Which rows accept a USB id: ranges are inclusive, the vendor must match,
// and some ids belong to two rows.
TEST(DevTypeTable, UsbIdsSelectTheirRows) {
    struct Case {
        uint16_t vendorId;
        uint16_t productId;
        std::set<int32_t> types;
    };
    // Edge ids pin the inclusive bounds: 0x8020 and 0x802f both give 0x6a while 0x8030 gives
    // nothing, and 0x0f30 gives nothing while 0x0f31 already belongs to 0x2a.
    const Case cases[] = {
        {VTRN, 0x0201, {0x1e}},
        {VTRN, 0x00d9, {0x0c, 0x1a}},
        {VTRN, 0x0f09, {0x30, 0x31}},
        {VTRN, 0x0f22, {0x2e, 0x5a}},
        {VTRN, 0x0f30, {}},
        {VTRN, 0x0f31, {0x2a}},
        {VTRN, 0x0f39, {0x2a}},
        {VTRN, 0x0f3a, {0x2f}},
        {VTRN, 0x8020, {0x6a}},
        {VTRN, 0x802f, {0x6a}},
        {VTRN, 0x8030, {}},
        {VTRN, 0x805f, {0x74}},
        {VTRN, 0x0f7f, {0x5b}},
        {VTRN, 0x105b, {0x59}},
        {0x1122, 0x0010, {0x0d}},
        {0x0925, 0x9026, {0x34}},
        {0x706b, 0x807a, {0x1c}},
        {0x1c7a, 0x1002, {0x5f}},
        {0x33a7, 0x2636, {0x75}},
        {0x298d, 0x6500, {0x78}},
        {0x1c7a, 0x0201, {}},  // a listed product id under another vendor
    };
    for (const Case& c : cases) {
        std::set<int32_t> types;
        for (const DevTypeRow& row : g_DevTypeRows) {
            // Every row is asked rather than stopping at the first hit, so an id two rows accept
            // collects both types; an empty set means no row claims the id.
            if (row.acceptsUsbId(c.vendorId, c.productId)) types.insert(row.type);
        }
        EXPECT_EQ(c.types, types) << std::hex << c.vendorId << ":" << c.productId;
    }
}

TEST(DevTypeTable, NonUsbRowsCarryNamesInsteadOfIds) {
    for (const DevTypeRow& row : g_DevTypeRows) {
        // Only the four USB transports may carry ids and only SCSI and Bluetooth rows may carry
        // names, so a Serial row, for example, must have neither.
        const bool usb = row.transport == DevTransport::UsbWbf || row.transport == DevTransport::Hid ||
                         row.transport == DevTransport::CCID || row.transport == DevTransport::BulkOnly;
        EXPECT_EQ(usb, row.usbIds.count > 0) << row.listName;
        const bool named = row.transport == DevTransport::ScsiGeneric || row.transport == DevTransport::Bluetooth;
        EXPECT_EQ(named, row.names.count > 0) << row.listName;
    }
    // ASSERT on the counts, because reading names[0] or names[2] would otherwise go past a shorter
    // list.
    const DevTypeRow* common = DevType_FindBuiltin(0x0f);
    ASSERT_EQ(1u, common->names.count);
    EXPECT_STREQ("", common->names.names[0]);  // every Bluetooth device
    const DevTypeRow* brenn = DevType_FindBuiltin(0x22);
    ASSERT_EQ(1u, brenn->names.count);
    EXPECT_STREQ("Vtrn", brenn->names.names[0]);
    const DevTypeRow* disk = DevType_FindBuiltin(0x10);
    ASSERT_EQ(3u, disk->names.count);
    EXPECT_STREQ("Generic", disk->names.names[2]);
}

}  // namespace
