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

namespace busfacade {

// The maker's USB vendor id.
constexpr uint16_t kVendor = 0x7c1e;

struct FacadeConnection {
    explicit FacadeConnection(_COSAPI_COSTYPE cosType) {
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        size_t count = 0;
        EXPECT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, nullptr, &count));
        std::vector<_COSAPI_ENUM_ELEMENT> elements(count);
        EXPECT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, elements.data(), &count));
        for (const _COSAPI_ENUM_ELEMENT& element : elements) {
            if (element.cosType != cosType) continue;
            result = COSAPI_Connect(&element, &ctx, &handle);
            return;
        }
        ADD_FAILURE() << "COS type " << cosType << " is not listed";
    }
    ~FacadeConnection() {
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, &ctx));
    }
    FacadeConnection(const FacadeConnection&) = delete;
    FacadeConnection& operator=(const FacadeConnection&) = delete;

    COSInstance& instance() const { return *handle->cosInstance; }

    _cosDeviceContext ctx{};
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
