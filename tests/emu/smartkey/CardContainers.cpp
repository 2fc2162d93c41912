// Containers of an application and the certificates they hold.
#include <algorithm>

#include "CardEngine.h"

namespace skemu {

namespace {

// The name is all data after the handle and must be 1 to 64 bytes; a field whose name comes out
// empty is refused as well.
std::string containerName(Reader& r) {
    const Bytes field = r.rest();
    if (field.empty() || field.size() > 64) fail(sw::WRONG_DATA);
    const std::string name = nameOf(field);
    if (name.empty()) fail(sw::WRONG_DATA);
    return name;
}

// Returns a pointer into app.containers, which stays valid only until that vector changes.
ContainerRecord* findContainer(AppRecord& app, const std::string& name) {
    for (ContainerRecord& c : app.containers) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Finds this application's open-container entry by name, or null.
const OpenContainer* openedAs(const OpenApp& app, const std::string& name) {
    for (const OpenContainer& oc : app.containers) {
        if (oc.name == name) return &oc;
    }
    return nullptr;
}

}  // namespace

Reply SmartKeyCard::Engine::createContainer(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const std::string name = containerName(r);
    AppRecord& rec = appOf(app);
    // The user PIN is needed after the handle and name are read. The duplicate check comes before
    // the container limit.
    needUser(app);
    if (findContainer(rec, name) != nullptr) fail(sw::CONTAINER_EXISTS);
    if (rec.containers.size() >= config.maxContainers) fail(sw::NO_SPACE);
    ContainerRecord record;
    record.name = name;
    rec.containers.push_back(std::move(record));
    // Reuses openContainer on the same command, so the name is parsed again and the reply is the
    // new container's handle.
    return openContainer(c);
}

Reply SmartKeyCard::Engine::openContainer(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const std::string name = containerName(r);
    if (findContainer(appOf(app), name) == nullptr) fail(sw::CONTAINER_NOT_FOUND);
    uint16_t handle;
    // Opening an already open container returns its existing handle instead of a second one.
    if (const OpenContainer* oc = openedAs(app, name)) {
        handle = oc->handle;
    } else {
        // Handles are collected from the containers of every open application, so a new container
        // handle does not repeat one open in any application.
        std::vector<uint16_t> taken;
        for (const OpenApp& o : open) {
            for (const OpenContainer& x : o.containers) taken.push_back(x.handle);
        }
        handle = newHandle(nextContainerHandle, taken);
        app.containers.push_back(OpenContainer{handle, name});
    }
    return handleReply(handle);
}

Reply SmartKeyCard::Engine::closeContainer(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const uint16_t handle = r.u16();
    r.end();
    // The handle is validated through containerOf before the entry is dropped.
    containerOf(app, handle);
    dropContainer(app, handle);
    return {};
}

Reply SmartKeyCard::Engine::enumContainer(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    // The body is only the application handle.
    r.end();
    std::vector<std::string> names;
    for (const ContainerRecord& x : appOf(app).containers) names.push_back(x.name);
    return {nameList(names)};
}

Reply SmartKeyCard::Engine::deleteContainer(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const std::string name = containerName(r);
    AppRecord& rec = appOf(app);
    if (findContainer(rec, name) == nullptr) fail(sw::CONTAINER_NOT_FOUND);
    needUser(app);
    // An open container is closed before its record is erased.
    if (const OpenContainer* oc = openedAs(app, name)) dropContainer(app, oc->handle);
    rec.containers.erase(std::remove_if(rec.containers.begin(), rec.containers.end(),
                                        [&](const ContainerRecord& x) { return x.name == name; }),
                         rec.containers.end());
    return {};
}

// The container's kind (0 empty, 1 RSA, 2 SM2), the bit lengths of its
// signing and encryption keys, and whether it holds the signing and the
// encryption certificate.
Reply SmartKeyCard::Engine::getContainerInfo(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const std::string name = containerName(r);
    const ContainerRecord* x = findContainer(appOf(app), name);
    if (x == nullptr) fail(sw::CONTAINER_NOT_FOUND);
    // ECC keys take precedence over RSA in the kind, and an ECC key is reported as 256 bits. For
    // example, an SM2 signing key alone gives 02, 00 00 01 00, 00 00 00 00.
    const bool ecc = x->eccSign || x->eccEnc;
    const bool rsa = x->rsaSign || x->rsaEnc;
    Bytes out = {static_cast<uint8_t>(ecc ? 2 : rsa ? 1 : 0)};
    putBe32(out, x->eccSign ? 256 : x->rsaSign ? x->rsaSign->bits() : 0);
    putBe32(out, x->eccEnc ? 256 : x->rsaEnc ? x->rsaEnc->bits() : 0);
    out.push_back(x->signCert ? 1 : 0);
    out.push_back(x->encCert ? 1 : 0);
    return {out};
}

// A certificate kind other than 0 names the signing certificate, 0 the
// encryption certificate.
Reply SmartKeyCard::Engine::importCertificate(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    // One byte chooses the slot: any nonzero value means signing.
    const bool sign = r.u8() != 0;
    const Bytes cert = r.take(r.u32());
    r.end();
    needUser(app);
    if (cert.empty()) fail(sw::WRONG_DATA);
    std::optional<Bytes>& slot = sign ? x.signCert : x.encCert;
    const size_t old = slot ? slot->size() : 0;
    // The size of the certificate being replaced is credited back. For example, with total 1000
    // and used 900 including an old 50-byte certificate, a new one of up to 150 bytes fits.
    if (cert.size() > config.totalSpace - usedSpace() + old) fail(sw::NO_SPACE);
    slot = cert;
    return {};
}

Reply SmartKeyCard::Engine::exportCertificate(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    r.end();
    // Here P1 chooses the certificate, not a data byte as in the import.
    const std::optional<Bytes>& cert = c.p1 != 0 ? x.signCert : x.encCert;
    if (!cert) fail(sw::CERT_NOT_FOUND);
    Bytes out;
    // The reply is a 32-bit length followed by the certificate bytes.
    putBe32(out, static_cast<uint32_t>(cert->size()));
    append(out, *cert);
    return {out};
}

}  // namespace skemu
