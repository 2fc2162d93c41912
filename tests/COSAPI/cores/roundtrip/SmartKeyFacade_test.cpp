// The smart keys through the facade: each COS type is connected by
// COSAPI_Connect on its own device type, behind which the emulated key
// answers; the key's device, fingerprint and smart-key objects then run
// commands on that one connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "COSAPI.h"
#include "COSInstance.h"
#include "FingerSensor.h"
#include "SKFAPI.h"
#include "SerialDevice.h"
#include "SerialKeyModel.h"
#include "SmartKeyCard.h"
#include "TestDevKeys.h"
#include "TestDevType.h"
#include "UsbKeyFrontEnd.h"
#include "VtrnTestDevModel.h"

namespace {

// Runs each smart-key COS type end to end through the facade. A card emulation holding two
// enrolled fingers is wrapped in the front-end model for its family and registered as device
// "key0" under that case's device type. COSAPI_Connect then opens it by COS type and name,
// runKeyObjects drives the resulting connection, and COSAPI_DisConnect closes it. The serial test
// takes the same path over a pseudo-terminal, where the device name is the terminal's slave path.
// In each loop pass the card, its model and the device registration are made before the connection
// and outlive it.
enum class Front { UsbKey, UartBridge, SpiKey, CustomerKey };

// One row of the table: the COS type asked for at connect, the device type under which the
// emulated key is registered, and the front end that wraps the card.
struct KeyCase {
    _COSAPI_COSTYPE cosType;
    int32_t devType;
    Front front;
    bool fingerprints;  // the connection has fingerprint operations
};

// Picks the model that carries commands to the card: the USB and UART-bridge front ends are
// wrapped in a VtrnTestDevModel, while the SPI and customer keys use their own models; the
// trailing nullptr is reached only for a value outside the enum.
std::shared_ptr<testdev::DeviceModel> modelFor(Front front, const std::shared_ptr<skemu::SmartKeyCard>& card) {
    switch (front) {
        case Front::UsbKey:
            return std::make_shared<vtrnemu::VtrnTestDevModel>(std::make_shared<skemu::UsbKeyFrontEnd>(card));
        case Front::UartBridge:
            return std::make_shared<vtrnemu::VtrnTestDevModel>(std::make_shared<skemu::UartBridgeFrontEnd>(card));
        case Front::SpiKey:
            return std::make_shared<skemu::SpiKeyModel>(card);
        case Front::CustomerKey:
            return std::make_shared<skemu::CustomerKeyModel>(card);
    }
    return nullptr;
}

// Device information, the smart-key label and the fingerprint list on one
// connection to a key whose card holds fingers 4 and 7.
void runKeyObjects(_COSAPIContext* connection, _cosDeviceContext* ctx, skemu::SmartKeyCard& card,
                   const skemu::CardConfig& config, bool deviceInfo, bool fingerprints) {
    // The caller passes false here for the customer key; the serial compared is the one
    // cardWithFingers stored in config, checked over its own length only.
    if (deviceInfo) {
        _COSAPI_DevInfo info{};
        ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(connection, ctx, COSAPI_DEVINFO_SERIALNUMBER, &info));
        EXPECT_EQ(0, std::memcmp(info.pbSerialNumber, config.serialNumber.data(), config.serialNumber.size()));
    }

    // The smart-key command set of the connection: a label written is
    // what the key holds and reports.
    SKFAPI* skf = connection->cosInstance->skfAPI();
    ASSERT_NE(skf, nullptr);
    // The label carries the COS type, so each case writes a value of its own; cosType 169, for
    // example, gives "cores 169".
    const std::string label = "cores " + std::to_string(connection->cosType);
    ASSERT_EQ(COSRet::OK, skf->setLabel(connection->devHandle, ctx,
                                        reinterpret_cast<const uint8_t*>(label.data()), label.size()));
    // Checked first on the card itself and then read back through getDevInfo, so the write path
    // and the read path are each tested.
    EXPECT_EQ(label, card.label());
    _COSAPI_SKF_DevInfo skfInfo{};
    ASSERT_EQ(COSRet::OK, skf->getDevInfo(connection->devHandle, ctx, &skfInfo));
    EXPECT_EQ(0, std::memcmp(skfInfo.Label, label.data(), label.size()));
    EXPECT_EQ(0, std::memcmp(skfInfo.SerialNumber, config.serialNumber.data(), config.serialNumber.size()));

    // The fingerprint list through the facade; the customer key has no
    // fingerprint object.
    _COSAPI_FPRecord records[4]{};
    // count is the capacity of records going in and the number of entries coming out; 4 leaves
    // room for the two enrolled fingers.
    size_t count = 4;
    if (fingerprints) {
        ASSERT_EQ(COSRet::OK, COSAPI_GetFPList(connection, ctx, records, &count));
        // Exactly the fingers 4 and 7 added by cardWithFingers, in ascending index order.
        ASSERT_EQ(2u, count);
        EXPECT_EQ(4u, records[0].index);
        EXPECT_EQ(7u, records[1].index);
    } else {
        EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetFPList(connection, ctx, records, &count));
        // Aborting a fingerprint operation is refused the same way as listing.
        EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_AbortFP(connection, ctx));
    }
}

// Sets the serial in the caller's config before the card is built from it, so the test compares
// against the same serial the card reports; cosType 217 gives "CORE-KEY-217". Each finger's
// template is 32 bytes of its own index.
std::shared_ptr<skemu::SmartKeyCard> cardWithFingers(skemu::CardConfig& config, _COSAPI_COSTYPE cosType) {
    config.serialNumber = "CORE-KEY-" + std::to_string(cosType);
    auto card = std::make_shared<skemu::SmartKeyCard>(config);
    auto sensor = std::make_shared<skemu::FingerSensor>();
    card->attachFingerSensor(sensor);
    sensor->addFinger(4, std::vector<uint8_t>(32, 4));
    sensor->addFinger(7, std::vector<uint8_t>(32, 7));
    return card;
}

TEST(SmartKeyFacade, EachKeyFamilyConnectsAndRunsItsObjects) {
    // Some COS types share a device type and front end (169 and 217 on 0x69, 193 and 218 on 0x73);
    // only the customer key on 0x72 is expected to lack fingerprint operations.
    const KeyCase cases[] = {
        {169, 0x69, Front::UsbKey, true},     {217, 0x69, Front::UsbKey, true},
        {196, 0x71, Front::UsbKey, true},     {193, 0x73, Front::UartBridge, true},
        {218, 0x73, Front::UartBridge, true}, {210, 0x77, Front::SpiKey, true},
        {188, 0x72, Front::CustomerKey, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.cosType);
        skemu::CardConfig config;
        auto card = cardWithFingers(config, c.cosType);

        // The device type is registered anew in each pass, and addDevice makes "key0" answer
        // through the model chosen for the case.
        testdev::TestDeviceType devices(c.devType);
        ASSERT_EQ(DevRet::OK, devices.registration());
        devices.addDevice("key0", modelFor(c.front, card));

        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = c.cosType;
        std::strcpy(element.devName, "key0");
        _cosDeviceContext ctx{};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 3000;
        _COSAPIContext* connection = nullptr;
        ASSERT_EQ(COSRet::OK, COSAPI_Connect(&element, &ctx, &connection));
        ASSERT_NE(connection, nullptr);

        // Device information is checked on every key except the customer key; fingerprints follow
        // the case's flag.
        runKeyObjects(connection, &ctx, *card, config, c.front != Front::CustomerKey, c.fingerprints);
        EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(connection, &ctx));
    }
}

// The keys on the serial line of the fingerprint modules, on a
// pseudo-terminal.
TEST(SmartKeyFacade, SerialKeys) {
    // These COS types use the serial key model on a line instead of a registered device type.
    for (_COSAPI_COSTYPE cosType : {195, 219}) {
        SCOPED_TRACE(cosType);
        skemu::CardConfig config;
        auto card = cardWithFingers(config, cosType);
        serialemu::PtyPair pty;
        // The emulated key answers on the master side, and the facade opens the slave path;
        // strncpy with size minus one keeps the last byte of the zero-initialised name as its
        // terminator.
        serialemu::SerialDevice line(pty.master(), std::make_shared<skemu::SerialKeyModel>(card));
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = cosType;
        std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
        _cosDeviceContext ctx{};
        ctx.serial = {115200, 0, 3, 0, 0};
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        _COSAPIContext* connection = nullptr;
        ASSERT_EQ(COSRet::OK, COSAPI_Connect(&element, &ctx, &connection));
        // Both device information and fingerprints are expected here.
        runKeyObjects(connection, &ctx, *card, config, true, true);
        EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(connection, &ctx));
    }
}

}  // namespace
