// Applications and their files.
#include <algorithm>

#include "CardEngine.h"

namespace skemu {

namespace {

// Only retry counts from 1 to 15 are accepted; anything else fails with WRONG_DATA.
uint8_t retriesOf(uint32_t count) {
    if (count < 1 || count > 15) fail(sw::WRONG_DATA);
    return static_cast<uint8_t>(count);
}

// The application handle travels in P1 (high byte) and P2 (low byte); for example P1 00 and P2 05
// give handle 5.
uint16_t appInP1P2(const Command& c) { return static_cast<uint16_t>(c.p1 << 8 | c.p2); }

// Matches the exact name; a missing file fails with FILE_NOT_FOUND.
FileRecord& fileOf(AppRecord& app, const std::string& name) {
    for (FileRecord& f : app.files) {
        if (f.name == name) return f;
    }
    fail(sw::FILE_NOT_FOUND);
}

}  // namespace

// The body is a 32-byte name, a 16-byte admin PIN, 32-bit admin retries, a 16-byte user PIN,
// 32-bit user retries, 32-bit create-file rights and 4 tail bytes. The whole body is read before
// any value is checked.
Reply SmartKeyCard::Engine::createApplication(const Command& c) {
    if (!devAuthenticated) fail(sw::SECURITY);
    Reader r(c.data);
    AppRecord a;
    a.name = nameOf(r.take(32));
    const Bytes adminPin = r.take(16);
    const uint32_t adminRetries = r.u32();
    const Bytes userPin = r.take(16);
    const uint32_t userRetries = r.u32();
    a.createFileRights = r.u32();
    a.tail = r.take(4);
    r.end();
    if (a.name.empty()) fail(sw::WRONG_DATA);
    // Each PIN starts with its retries left equal to its maximum.
    a.admin = PinRecord{pinKeyOf(adminPin), retriesOf(adminRetries), retriesOf(adminRetries), true};
    a.user = PinRecord{pinKeyOf(userPin), retriesOf(userRetries), retriesOf(userRetries), true};
    // Duplicates are checked before the space limit, so a duplicate name gets APP_EXISTS even when
    // the card is full.
    if (findApp(a.name) != nullptr) fail(sw::APP_EXISTS);
    if (apps.size() >= config.maxApplications) fail(sw::NO_SPACE);
    apps.push_back(std::move(a));
    return {};
}

Reply SmartKeyCard::Engine::enumApplication(const Command&) {
    std::vector<std::string> names;
    for (const AppRecord& a : apps) names.push_back(a.name);
    return {nameList(names)};
}

Reply SmartKeyCard::Engine::deleteApplication(const Command& c) {
    if (!devAuthenticated) fail(sw::SECURITY);
    const std::string name = nameOf(c.data);
    if (findApp(name) == nullptr) fail(sw::APP_NOT_FOUND);
    // An open application is closed before its record is removed; openApplication refuses
    // reopening, so at most one entry matches.
    for (const OpenApp& o : open) {
        if (o.name == name) {
            closeApp(o.handle);
            break;
        }
    }
    apps.erase(std::remove_if(apps.begin(), apps.end(), [&](const AppRecord& a) { return a.name == name; }),
               apps.end());
    return {};
}

// The open information: the application's handle (32 bits), the
// administrator's and the user's retries left, and the numbers of its files
// and containers (16 bits each).
Reply SmartKeyCard::Engine::openApplication(const Command& c) {
    const std::string name = nameOf(c.data);
    AppRecord* a = findApp(name);
    if (a == nullptr) fail(sw::APP_NOT_FOUND);
    // Handles of the other open applications are collected and passed to newHandle.
    std::vector<uint16_t> taken;
    for (const OpenApp& o : open) {
        if (o.name == name) fail(sw::APP_REOPEN);
        taken.push_back(o.handle);
    }
    // The open limit is checked only after the reopen check.
    if (open.size() >= config.maxOpenApplications) fail(sw::TOO_MANY_OPEN);
    OpenApp o;
    o.handle = newHandle(nextAppHandle, taken);
    o.name = name;
    open.push_back(o);
    Bytes out;
    // The handle is written in 32 bits. For example, handle 3, retries 10 and 5, 2 files and 1
    // container give 00 00 00 03 0A 05 00 02 00 01.
    putBe32(out, o.handle);
    out.push_back(a->admin.remaining);
    out.push_back(a->user.remaining);
    putBe16(out, static_cast<uint32_t>(a->files.size()));
    putBe16(out, static_cast<uint32_t>(a->containers.size()));
    return {out};
}

Reply SmartKeyCard::Engine::closeApplication(const Command& c) {
    Reader r(c.data);
    // The body must be exactly one 16-bit handle.
    const uint16_t handle = r.u16();
    r.end();
    closeApp(handle);
    return {};
}

Reply SmartKeyCard::Engine::createFile(const Command& c) {
    OpenApp& app = openApp(appInP1P2(c));
    AppRecord& rec = appOf(app);
    Reader r(c.data);
    FileRecord f;
    f.name = nameOf(r.take(32));
    const uint32_t size = r.u32();
    f.readRights = r.u32();
    f.writeRights = r.u32();
    r.end();
    // Creating needs the application's createFileRights; the body is fully read first.
    if (!rightsMet(app, rec.createFileRights)) fail(sw::SECURITY);
    if (f.name.empty()) fail(sw::WRONG_DATA);
    for (const FileRecord& other : rec.files) {
        if (other.name == f.name) fail(sw::FILE_EXISTS);
    }
    // Both the file count and the free space fail with NO_SPACE; the new file is size zero bytes.
    if (rec.files.size() >= config.maxFiles || size > config.totalSpace - usedSpace()) fail(sw::NO_SPACE);
    f.contents.assign(size, 0);
    rec.files.push_back(std::move(f));
    return {};
}

Reply SmartKeyCard::Engine::deleteFile(const Command& c) {
    OpenApp& app = openApp(appInP1P2(c));
    AppRecord& rec = appOf(app);
    FileRecord& f = fileOf(rec, nameOf(c.data));
    // Deleting a file needs its write rights.
    if (!rightsMet(app, f.writeRights)) fail(sw::SECURITY);
    // The name is copied because f refers into rec.files, which remove_if overwrites.
    const std::string name = f.name;
    rec.files.erase(std::remove_if(rec.files.begin(), rec.files.end(),
                                   [&](const FileRecord& x) { return x.name == name; }),
                    rec.files.end());
    return {};
}

Reply SmartKeyCard::Engine::enumFiles(const Command& c) {
    OpenApp& app = openApp(appInP1P2(c));
    std::vector<std::string> names;
    for (const FileRecord& f : appOf(app).files) names.push_back(f.name);
    return {nameList(names)};
}

Reply SmartKeyCard::Engine::getFileInfo(const Command& c) {
    OpenApp& app = openApp(appInP1P2(c));
    const FileRecord& f = fileOf(appOf(app), nameOf(c.data));
    Bytes out;
    // The reply is the size, the read rights and the write rights, 32 bits each.
    putBe32(out, static_cast<uint32_t>(f.contents.size()));
    putBe32(out, f.readRights);
    putBe32(out, f.writeRights);
    return {out};
}

// Data: the application, the offset, the length of the chunk, the name's
// length and the name. The chunk's bytes come back.
Reply SmartKeyCard::Engine::readFile(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    // Offset and length are 16-bit, so one read returns at most 0xFFFF bytes.
    const size_t offset = r.u16();
    const size_t length = r.u16();
    const std::string name = nameOf(r.take(r.u16()));
    r.end();
    const FileRecord& f = fileOf(appOf(app), name);
    if (!rightsMet(app, f.readRights)) fail(sw::SECURITY);
    // Written so that offset + length is formed only after it is known to fit. With a 10-byte
    // file, offset 8 and length 3 are refused because 3 > 2, while offset 10 and length 0 give an
    // empty chunk.
    if (offset > f.contents.size() || length > f.contents.size() - offset) fail(sw::OFFSET_OVERFLOW);
    return {Bytes(f.contents.begin() + static_cast<long>(offset),
                  f.contents.begin() + static_cast<long>(offset + length))};
}

// Data: the application, the offset, the name's length, the name, the
// chunk's length and its bytes.
Reply SmartKeyCard::Engine::writeFile(const Command& c) {
    Reader r(c.data);
    OpenApp& app = openApp(r.u16());
    const size_t offset = r.u16();
    const std::string name = nameOf(r.take(r.u16()));
    const Bytes chunk = r.take(r.u16());
    r.end();
    FileRecord& f = fileOf(appOf(app), name);
    if (!rightsMet(app, f.writeRights)) fail(sw::SECURITY);
    // Files never grow. An offset past the end gives OFFSET_OVERFLOW, and a chunk that would run
    // past the end gives FILE_SIZE_OVERFLOW.
    if (offset > f.contents.size()) fail(sw::OFFSET_OVERFLOW);
    if (chunk.size() > f.contents.size() - offset) fail(sw::FILE_SIZE_OVERFLOW);
    std::copy(chunk.begin(), chunk.end(), f.contents.begin() + static_cast<long>(offset));
    return {};
}

}  // namespace skemu
