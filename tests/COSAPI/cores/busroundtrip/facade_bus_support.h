#pragma once
// What the facade tests on the emulated USB bus share: the facade's
// connection to the one device the enumeration lists under a COS type, and
// a key that answers APDUs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ApduKey.h"
#include "COSAPI.h"
#include "COSInstance.h"
#include "HidReportDevice.h"
#include "fpmodule/devclass/FacadeConnection.h"

namespace busfacade {

// The maker's USB vendor id.
constexpr uint16_t kVendor = 0x7c1e;

// A facade connection to the one device listed under a COS type, closed
// (and the closing checked) when it goes.
struct FacadeConnection {
    explicit FacadeConnection(_COSAPI_COSTYPE cosType) {
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        const std::vector<_COSAPI_ENUM_ELEMENT> elements = devclass::listed(cosType);
        if (elements.size() != 1) {
            ADD_FAILURE() << "COS type " << cosType << " is listed " << elements.size() << " times";
            return;
        }
        connection = std::make_unique<devclass::Connection>(elements[0], &ctx);
        handle = connection->handle;
        result = connection->result;
    }
    ~FacadeConnection() {
        if (connection != nullptr) EXPECT_EQ(COSRet::OK, connection->close());
    }
    FacadeConnection(const FacadeConnection&) = delete;
    FacadeConnection& operator=(const FacadeConnection&) = delete;

    COSInstance& instance() const { return *handle->cosInstance; }

    _cosDeviceContext ctx{};
    std::unique_ptr<devclass::Connection> connection;
    _COSAPIContext* handle = nullptr;
    COSRet result = COSRet::UNKOWN;
};

// A key answering APDUs in the maker's report frames.
inline std::shared_ptr<hidemu::HidReportDevice> apduDevice(const std::shared_ptr<hidemu::ApduKey>& key,
                                                           hidemu::ReportFormat format = {}) {
    return std::make_shared<hidemu::HidReportDevice>(format,
                                                     [key](const hidemu::Request& r) { return key->answer(r); });
}

}  // namespace busfacade
