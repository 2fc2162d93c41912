#pragma once
// A card with one application "APP" (administrator PIN "admin123", 10
// retries; user PIN "user1234", 6 retries) and a host beside it.
#include <gtest/gtest.h>

#include <memory>

#include "HostSide.h"
#include "SmartKeyCard.h"

namespace hostkey {

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(card->addApplication({"APP", "admin123", 10, "user1234", 6}));
    }
    // Opens "APP" and verifies the user PIN.
    uint16_t openAsUser() {
        const uint16_t app = host.openApp("APP");
        EXPECT_NE(app, 0);
        EXPECT_EQ(host.verifyPin(1, app, "user1234").sw, 0x9000);
        return app;
    }

    std::shared_ptr<skemu::SmartKeyCard> card = std::make_shared<skemu::SmartKeyCard>();
    Host host{card};
};

}  // namespace hostkey
