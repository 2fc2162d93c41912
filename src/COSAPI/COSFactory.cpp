/*
 * Builds a COSInstance for a COS type. findCOSType looks the type up in kCOSTypeRows,
 * getCommonCore has COSFactory_MakeCore make the matching core, and assembleCOSInstance takes the
 * transport and each API object from that core. Each object is held in a unique_ptr until
 * COSInstance is constructed, then handed over to it. The core itself is destroyed on every return
 * from assembly, success included. The two type queries answer from kDevCOSTypes and kCOSTypeRows
 * without making anything.
 */
#include "COSFactory.h"

#include <memory>

#include "BaseAPIEx.h"
#include "COSInstance.h"
#include "CommonCore.h"

namespace {

// Destroys a half-built connection's objects on the way out of a failed
// assembly.
template <typename T>
using Owned = std::unique_ptr<T>;

}  // namespace

// Linear scan where the first row with a matching cosType wins. Returns nullptr for an unknown
// type.
const COSTypeRow* COSFactory::findCOSType(_COSAPI_COSTYPE cosType) {
    for (const COSTypeRow& row : kCOSTypeRows) {
        if (row.cosType == cosType) return &row;
    }
    return nullptr;
}

COSRet COSFactory::getCommonCore(_COSAPI_COSTYPE cosType, CommonCore** out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    const COSTypeRow* row = findCOSType(cosType);
    // A listed type whose core kind is None is refused just like an unknown type. No core is
    // attempted for it.
    if (row == nullptr || row->core == CoreKind::None) return COSRet::NOT_SUPPORTED;
    const COSRet r = COSFactory_MakeCore(*row, out);
    if (r != COSRet::OK) return r;
    // A maker that reports OK but produces no core is still treated as NOT_SUPPORTED, so callers
    // never receive OK with a null core.
    return *out != nullptr ? COSRet::OK : COSRet::NOT_SUPPORTED;
}

COSRet COSFactory::getCOSInstance(void* devHandle, _COSAPI_COSTYPE cosType, COSInstance** out) {
    (void)devHandle;
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;
    CommonCore* core = nullptr;
    const COSRet r = getCommonCore(cosType, &core);
    if (r != COSRet::OK) return r;
    return assembleCOSInstance(core, out);
}

COSRet COSFactory::assembleCOSInstance(CommonCore* core, COSInstance** out) {
    // The core is owned from entry, including on the ARGUMENTBAD path. It is never released, so it
    // is deleted when this function returns, after the instance has taken its objects.
    const Owned<CommonCore> ownedCore(core);
    if (out == nullptr || core == nullptr) return COSRet::ARGUMENTBAD;
    *out = nullptr;

    // Taken from the core at once: the core never frees what it hands out.
    BaseAPIEx* transport = nullptr;
    COSRet r = core->getBaseAPI(&transport);
    if (r != COSRet::OK) return r;
    Owned<BaseAPIEx> baseAPI(transport);

    // Each getter's object is owned from the moment it is handed out, so a
    // later failure destroys it; a getter may leave its output NULL.
    EWalletAPI* ewallet = nullptr;
    FPAPI* fp = nullptr;
    AuthAPI* auth = nullptr;
    DevAPI* dev = nullptr;
    SKFAPI* skf = nullptr;
    DiskAPI* disk = nullptr;
    TestAPI* test = nullptr;
    ReaderAPI* reader = nullptr;
    void* reserved = nullptr;
    PNVBAPI* pnvb = nullptr;
    TaxAPI* tax = nullptr;
    PrinterAPI* printer = nullptr;
    QMXVAPI* qmxv = nullptr;
    SPIAPI* spi = nullptr;

    // Declared in reverse getter order: on failure the objects go before the
    // transport, whose owner is declared above them.
    Owned<SPIAPI> ownSpi;
    Owned<QMXVAPI> ownQmxv;
    Owned<PrinterAPI> ownPrinter;
    Owned<TaxAPI> ownTax;
    Owned<PNVBAPI> ownPnvb;
    Owned<ReaderAPI> ownReader;
    Owned<TestAPI> ownTest;
    Owned<DiskAPI> ownDisk;
    Owned<SKFAPI> ownSkf;
    Owned<DevAPI> ownDev;
    Owned<AuthAPI> ownAuth;
    Owned<FPAPI> ownFp;
    Owned<EWalletAPI> ownEwallet;

    r = core->getEWalletAPI(&ewallet);
    ownEwallet.reset(ewallet);
    if (r != COSRet::OK) return r;
    r = core->getFPAPI(&fp);
    ownFp.reset(fp);
    if (r != COSRet::OK) return r;
    r = core->getAuthAPI(&auth);
    ownAuth.reset(auth);
    if (r != COSRet::OK) return r;
    r = core->getDevAPI(&dev);
    ownDev.reset(dev);
    if (r != COSRet::OK) return r;
    r = core->getSKFAPI(&skf);
    ownSkf.reset(skf);
    if (r != COSRet::OK) return r;
    r = core->getDiskAPI(&disk);
    ownDisk.reset(disk);
    if (r != COSRet::OK) return r;
    r = core->getTestAPI(&test);
    ownTest.reset(test);
    if (r != COSRet::OK) return r;
    r = core->getReaderAPI(&reader);
    ownReader.reset(reader);
    if (r != COSRet::OK) return r;
    // No API kind of this system stands in the reserved place.
    r = core->getReservedAPI(&reserved);
    if (r != COSRet::OK) return r;
    // A core that offers something in the reserved place is refused. The instance's tenth argument
    // is always nullptr.
    if (reserved != nullptr) return COSRet::NOT_SUPPORTED;
    r = core->getPNVBAPI(&pnvb);
    ownPnvb.reset(pnvb);
    if (r != COSRet::OK) return r;
    r = core->getTaxAPI(&tax);
    ownTax.reset(tax);
    if (r != COSRet::OK) return r;
    r = core->getPrinterAPI(&printer);
    ownPrinter.reset(printer);
    if (r != COSRet::OK) return r;
    r = core->getQMXVAPI(&qmxv);
    ownQmxv.reset(qmxv);
    if (r != COSRet::OK) return r;
    r = core->getSPIAPI(&spi);
    ownSpi.reset(spi);
    if (r != COSRet::OK) return r;

    // Raw pointers are passed while the unique_ptrs still own the objects. A getter that left its
    // output null passes nullptr here.
    COSInstance* instance = new COSInstance(baseAPI.get(), ownDev.get(), ownEwallet.get(), ownFp.get(),
                                            ownAuth.get(), ownSkf.get(), ownDisk.get(), ownTest.get(),
                                            ownReader.get(), nullptr, ownPnvb.get(), ownTax.get(),
                                            ownPrinter.get(), ownQmxv.get(), ownSpi.get());
    // The instance owns them now.
    baseAPI.release();
    // Ownership is dropped only after construction has returned. A release before that point could
    // leak objects if construction failed.
    ownEwallet.release();
    ownFp.release();
    ownAuth.release();
    ownDev.release();
    ownSkf.release();
    ownDisk.release();
    ownTest.release();
    ownReader.release();
    ownPnvb.release();
    ownTax.release();
    ownPrinter.release();
    ownQmxv.release();
    ownSpi.release();
    *out = instance;
    return COSRet::OK;
}

COSRet COSFactory::releaseCOSInstance(COSInstance* instance) {
    // Deleting a null instance does nothing, so this always returns OK.
    delete instance;
    return COSRet::OK;
}

// Two-pass query. The first pass counts the rows for devType. With a null list, only *count is
// set, so callers can size a list and then call again.
COSRet COSFactory::cosTypesFromDevType(_DEV_DEVTYPE devType, _COSAPI_COSTYPE* list, size_t* count) {
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    size_t n = 0;
    // For example, if two rows match and the caller's *count is 1, *count becomes 2 and nothing is
    // written.
    for (const DevCOSType& entry : kDevCOSTypes) n += entry.devType == devType ? 1 : 0;
    // An unknown device type is refused even when only the count is asked for.
    if (n == 0) return COSRet::DEV_TYPE_UNSUPPORT;
    // *count is the room of the caller's list: a short one gets nothing.
    if (list != nullptr && *count < n) {
        *count = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    if (list != nullptr) {
        size_t i = 0;
        for (const DevCOSType& entry : kDevCOSTypes) {
            // Types are listed in table order. The earlier count check guarantees `i` stays below
            // n.
            if (entry.devType == devType) list[i++] = entry.cosType;
        }
    }
    *count = n;
    return COSRet::OK;
}

COSRet COSFactory::devTypeFromCOSType(_COSAPI_COSTYPE cosType, _DEV_DEVTYPE* out) {
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    const COSTypeRow* row = findCOSType(cosType);
    // A type with no core kind still has a device type, so this can succeed where getCommonCore
    // refuses.
    if (row == nullptr) return COSRet::DEV_TYPE_UNSUPPORT;
    *out = row->devType;
    return COSRet::OK;
}
