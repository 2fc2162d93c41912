#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The codec targets take the byte examples (hex("...") literals) of the
codec's tests; the others get a few hand-made inputs in their own input
layout. Run from anywhere; rerunning rewrites the same files."""
import glob
import hashlib
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
P = os.path.join(ROOT, "tests", "COSAPI", "protocol")

CODEC_TESTS = {
    "module_packet": ["SerialCodec/*SerialFPModule_test.cpp", "CmdProtocal_test.cpp"],
    "brenn_packet": ["MassStorage/BrennModule_test.cpp"],
    "lock_package": ["SerialCodec/*SerialLockFPModule_test.cpp"],
    "tmc_line": ["SerialCodec/*SerialTMC_test.cpp"],
    "simple_line": ["SerialCodec/*SerialTMC_test.cpp"],
    "hid_key_report": ["Hid/*HIDKey_test.cpp"],
    "hid_ewallet_report": ["Hid/*HIDEWallet_test.cpp"],
    "vtrn_frame": ["*WBFKey_test.cpp"],
    "spi_key_frame": ["KeyChannels/*SPIKey_test.cpp"],
    "ccid_key_reply": ["CCID/*_test.cpp", "CmdSet_APDU_test.cpp"],
    "ccore_reply": ["AuxCodecs/CmdProtocal_CCore_test.cpp"],
    "ccore_store_reply": ["AuxCodecs/CmdProtocal_CCore_test.cpp"],
    "sector_disk_reply": ["MassStorage/SectorDisk_test.cpp"],
    "safe_disk_reply": ["MassStorage/SectorDisk_test.cpp"],
    "simple_disk_reply": ["DiskAndSPI/*_test.cpp"],
    "mock_spi_reply": ["DiskAndSPI/*_test.cpp"],
    "bluetooth_reply": ["AuxCodecs/CmdProtocal_Bluetooth_test.cpp"],
    "z581_reply": ["KeyChannels/*Z581Quenta_test.cpp"],
}

# Targets whose inputs open with a mode byte: the test bytes go in raw mode.
PREFIX = {"module_packet": b"\x00"}

HEX = re.compile(r'hex\(\s*((?:"[0-9a-fA-F ]*"\s*)+)\)')


def literals(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for m in HEX.finditer(text):
        digits = "".join(re.findall(r'"([0-9a-fA-F ]*)"', m.group(1))).replace(" ", "")
        if digits and len(digits) % 2 == 0:
            yield bytes.fromhex(digits)


def write(target, blobs):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for blob in blobs:
        name = hashlib.sha1(blob).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(blob)


def main():
    for target, patterns in CODEC_TESTS.items():
        blobs = set()
        for pattern in patterns:
            for path in glob.glob(os.path.join(P, pattern)):
                blobs.update(b for b in literals(path) if len(b) <= 4096)
        write(target, sorted(PREFIX.get(target, b"") + b for b in blobs))
    # Module packet payloads for the packet writer, plain and enciphered:
    # the status byte and reply data.
    write("module_packet", [bytes([mode]) + payload for mode in (1, 3)
                            for payload in (b"\x00", b"\x00\x00\x05", b"\x00" + bytes(range(32)))])
    # Pass-through codecs: the replies of their tests.
    write("simple_disk_reply", [b"\x01\x02\x03", b"\x30\x31\x32\x33\x34", b"\x90\x00"])
    write("mock_spi_reply", [b"\x01\x02\x03", b"\xde\xad\xde", b"\x90\x00"])
    # The driver's configuration as shipped.
    with open(os.path.join(ROOT, "src", "com.veltrane.vt209.json"), "rb") as f:
        write("driver_config", [f.read(), b"{}", b'{"DriverConfig":{}}'])
    # The BIOS user table: header, three firmware entries and one in use.
    table = bytearray(5152)
    for k in range(4):
        entry = 32 + 512 * k
        table[entry:entry + 5] = b"user%d" % k
        table[entry + 233] = 0x20
        table[entry + 236] = k + 1
    write("bios_info", [b"\x01" + bytes(table), b"\x04" + bytes(table[:600])])
    # Match-on-chip replies: operation byte, then (length, status, data)...
    write("moc_reply", [bytes([op, 4, 0, 0, 2, 0, 5, 0, 0]) for op in range(8)] +
          [bytes([0, 32, 0]) + bytes([0x0F] + [0] * 31), bytes([4, 0, 0, 4, 0, 0, 3, 0, 0x50])])
    # Store records: even first byte, raw file; odd, a record written first.
    header = bytearray(292)
    header[0] = 1
    header[216] = 4
    header[220:224] = b"abcd"
    header[284] = 8
    plain = bytes(header) + bytes(range(8))
    enciphered = bytearray(plain)
    enciphered[0] = 2
    write("moh_record", [b"\x00" + plain, b"\x01" + plain, b"\x01" + bytes(enciphered)])
    # Algorithm inputs: a selector byte, then the record or envelope.
    write("g3_feature_record", [bytes([s]) + b"G" + bytes(40) for s in (0, 1, 2)] +
          [bytes([4]) + b"E" + bytes(60)])
    write("g3_template", [bytes([s]) + bytes(range(48)) for s in (0, 1, 2, 4, 5, 6)])
    write("spd_mask", [bytes([0, 0]), bytes([1, 1]) + bytes(64)])
    # Call sequences of the algorithm's entries: sensor type index, decision
    # flag, then operations (slot << 6 | entry) with their argument bytes.
    # Frames: side index x2, kind (finger | period << 2), shift x, shift y;
    # side indices 18 = 96, 21 = 120, 5 = 25, 14 = 64, 7 = 32.
    def fr(w=18, h=18, finger=0, sx=0, sy=0):
        return bytes([w, h, finger, sx & 0xff, sy & 0xff])

    def run(w, h, finger, n, step_x=40, step_y=0, mode=29):
        return bytes([mode, n - 1, w, h, finger, step_x & 0xff, step_y & 0xff])

    def touch(w, h, step_x, step_y):
        return (bytes([2, 3, 1, 5]) + run(w, h, 0, 11, step_x, step_y) +  # five touches
                bytes([8, 9]) +                                             # keep, release
                bytes([10, 0, 1, 0, 0]) + bytes([11]) + fr(w, h, 0, 40, 8) + bytes([2]) +
                bytes([12, 0, 0x10]) + bytes([12, 0, 0x08]) +              # verify, second round
                bytes([11]) + fr(w, h, 1) + bytes([2]) + bytes([12, 1, 0x00]) +  # another finger
                bytes([15, 0, 0, 0x10, 0x27, 5]) + bytes([15, 0, 2, 0, 2, 5]) +  # learning, cache
                bytes([13]) + bytes([14, 1, w, h, 0, 20, 4, 0, 60, 4, 0]) +
                bytes([21, 0, 0, 0, 0, 1]) + bytes([1, 1, 0]))
    entries = [
        bytes([4, 0]) + touch(18, 18, 40, 0),
        bytes([8, 0]) + touch(21, 5, 0, 40),
        # Extended enrolment in painting mode 4 and blocks mode 3, finger off.
        bytes([4, 0, 2, 3, 0, 4, 7, 1]) + run(7, 7, 1, 8, 8, 4, 30) +
        bytes([5, 1, 14, 14]) + fr(7, 7) + bytes([8, 9, 1, 0, 0]),
        bytes([4, 0, 2, 3, 0, 3, 3, 10, 1, 3, 11, 1, 14, 1]) + run(21, 7, 2, 8, 0, 8, 30) +
        bytes([5, 1, 14, 14]) + fr(21, 7) + bytes([9, 1, 0, 0]),
        # Swipe-touch (mode 5), frames then finger off.
        bytes([4, 0, 2, 3, 0, 5]) + run(21, 7, 3, 10, 0, 16, 31) + bytes([6]) + fr(21, 7) + bytes([1]) +
        bytes([8, 9, 1, 0, 0]),
        # Judgements of frames of changing sizes, settings, the SPD mask.
        bytes([9, 0]) + b"".join(bytes([18]) + fr(w, h) + bytes([k, 3, 60, 20])
                                 for k in range(8) for (w, h) in ((14, 14), (21, 5))) +
        bytes([20, 1, 10, 20, 5, 2, 23, 0, 21, 5, 23, 1]) + fr(21, 5) + bytes([23, 1]) + fr(21, 5, 0, 8) +
        bytes([23, 2]) + fr(8, 8) + bytes([23, 3, 19]) + fr(14, 14) + fr(14, 14, 0, 3, 2),
        # Reopening with a context kept, and the reference library.
        bytes([4, 0, 2, 1, 0, 0, 4, 0, 8, 9, 25, 0, 25, 1, 0, 0, 0, 25, 2]),
        bytes([6, 1]) + bytes(64) + bytes([17, 2, 14, 14, 0, 0, 0, 1, 4, 0, 0, 17, 2, 14, 14, 0, 0, 0,
                                           1, 4, 0, 1, 0, 16]) + fr() + bytes([22, 27, 0, 1, 27, 0, 0, 28, 0]),
    ]
    write("g3_entries", entries)
    write("decision_data", [bytes([s]) + bytes(64) for s in (0, 1, 2)] + [bytes([1]) + bytes(range(64))])
    # Weight-table files: table, mode (bit 0 repeats the bytes to the table's
    # exact length, bit 1 writes every table of that length), file bytes.
    # The tables' word counts, in the loader's order.
    counts = [7454, 7382, 3101, 3101, 5641, 5089] + [1113] * 7 + [292, 1777, 4563] + [2388] * 3 + \
             [297, 292, 33564, 33600, 34049, 833, 42497, 13050]
    def words(*ws):
        return b"".join((w & 0xFFFFFFFF).to_bytes(4, "little") for w in ws)
    small = words(1, -1, 256, 65536, -300, 7)
    extreme = words(0x7FFFFFFF, -0x80000000)
    weights = []
    for t, n in enumerate(counts):
        weights += [bytes([t, 1]) + small, bytes([t, 1]) + extreme, bytes([t, 0]) + small]
        if n * 4 <= 4500:
            weights.append(bytes([t, 0]) + words(*[(k * 37) % 512 - 256 for k in range(n)]))
    weights += [bytes([6, 3]) + small, bytes([13, 3]) + extreme, bytes([16, 2]) + bytes(2388 * 4)]
    write("weight_table", weights)
    # Smart-key replies: operation, output room, then (length, status word,
    # data)... Each layout answers three commands, for the operations of
    # several (challenge and command, file chunks).
    def apdu(body, sw=0x9000):
        return len(body).to_bytes(2, "big") + sw.to_bytes(2, "big") + body
    ecc_cipher = (256).to_bytes(4, "big") + bytes(range(96)) + (16).to_bytes(4, "big") + bytes(16)
    layouts = [b"", bytes(range(8)), bytes(range(16)), bytes(234), bytes(11), b"\x00\x07",
               ecc_cipher, ecc_cipher + b"\x00\x05",
               (256).to_bytes(4, "big") + bytes(64) + b"\x00\x00\x00\x09",
               (1024).to_bytes(4, "big") + bytes(128) + b"\x00\x01\x00\x01",
               bytes(580), (4).to_bytes(4, "big") + b"cert", b"app\x00file\x00\x00"]
    write("skf_reply", [bytes([op, 4]) + apdu(body) * 3 for op in range(32) for body in layouts] +
          [bytes([6 | 0x80, 200]) + apdu(bytes(4096)) * 2 + apdu(bytes(808)),
           bytes([0, 4]) + apdu(b"", 0x6A82)])
    # Match-on-host G3: operation, sensor, [template | decision data], then
    # (two-byte length, status, data)... Images are ridge patterns of each
    # sensor's raw size.
    import math

    def ridges(w, h, period=7.0):
        out = bytearray()
        for y in range(h):
            for x in range(w):
                a = 0.6 + 0.3 * math.sin(y / 9.0)
                v = 128 + 100 * math.sin(2 * math.pi * (x * math.cos(a) + y * math.sin(a)) / period)
                out.append(max(0, min(255, int(v))))
        return bytes(out)

    def reply(body, status=0):
        return len(body).to_bytes(2, "big") + bytes([status]) + body
    raw = [(120, 25), (64, 80), (96, 112)]
    g3 = [bytes([0, 0]) + reply(b"\x01\x02\x03") + reply(b""),
          bytes([1 | 8, 0]) + reply(ridges(120, 25)), bytes([1 | 24, 0]) + reply(ridges(120, 25))]
    for s_ in range(3):
        image = reply(ridges(*raw[s_]))
        g3.append(bytes([2, s_]) + reply(b"") + image * 3 + reply(b""))
        # Verification waits for the finger to be lifted first.
        g3.append(bytes([3, s_]) + reply(b"") + reply(b"", 0xE0) + image * 2 + reply(b""))
    g3.append(bytes([2, 0]) + reply(b"") + reply(b"", 0xE0) + reply(ridges(120, 24)))
    g3.append(bytes([5, 0, 64]) + bytes(range(64)) + reply(b"") + reply(ridges(120, 25)))
    g3.append(bytes([4, 0, 0, 48]) + bytes(range(48)) + reply(b"") + reply(b"", 0xE0) + reply(ridges(120, 25)))
    write("moh_g3_reply", g3)
    # Self-tests and partner store: operation, output room, then (two-byte
    # length, status, data)...
    aux = []
    for op in range(8):
        for body in (b"", b"\x55", bytes(32), b"thumb\x00" + bytes(90), bytes(range(200))):
            aux.append(bytes([op, 16]) + reply(body) * 2)
    aux.append(bytes([4, 16]) + reply(b"x" * 96))
    aux.append(bytes([2, 0]) + reply(bytes(64), 0x01))
    write("module_aux_reply", aux)
    # Serial block loader: operation, then (two-byte length, status, data)...
    write("serial_loader_reply", [b"\x00" + reply(b"VT-LOADER 2.1\x90\x00"), b"\x00" + reply(b"\x90"),
                                  b"\x00" + reply(bytes(200)), b"\x01" + reply(b"") * 2,
                                  b"\x03" + reply(b"") * 4, b"\x03" + reply(b"") + reply(b"", 0x01)])
    # Secure connection: operation, then (two-byte length, status, data)...
    # The connect reply: n, nonce, L, certificate, two 65-byte keys, a hash,
    # two signatures and a MAC.
    def connect_reply(n, l):
        return (bytes([n]) + bytes(range(n)) + l.to_bytes(2, "big") + bytes(l) +
                bytes(65) + bytes(65) + bytes(32) + bytes(64) + bytes(64) + bytes(32))
    sec = []
    for op in range(5):
        for body in (bytes(32), bytes(64), b"\x01\x02\x01\x00", bytes(4)):
            sec.append(bytes([op]) + reply(connect_reply(32, 300)) + reply(body))
    sec += [bytes([0]) + reply(connect_reply(0, 0)), bytes([0]) + reply(connect_reply(32, 300)[:-1]),
            bytes([0x80]) + reply(connect_reply(16, 40)), bytes([0]) + reply(b"", 0x01)]
    write("secure_connect_reply", sec)
    # Sector disks: operation, then (kind, two-byte length, bytes)...; kind 0
    # is echo, status and data put into a reply sector, kind 1 raw bytes.
    def sector(echo, body, kind=0):
        b = bytes([echo, 0]) + body
        return bytes([kind]) + len(b).to_bytes(2, "big") + b
    def raw(body):
        return b"\x01" + len(body).to_bytes(2, "big") + body
    disk = []
    # The command each operation's reply echoes (fingerprint list, name,
    # verify state, verify, enrol; PIN state; version and information
    # blocks), else none.
    echo_of = {(0, 0): 0x05, (0, 1): 0x56, (0, 2): 0x51, (0, 3): 0x02, (0, 4): 0x01, (3, 0): 0x52, (3, 1): 0x52,
               (4, 0): 0x7F, (4, 1): 0x7E, (6, 0): 0x7F}
    body = bytes([2, 1, 0, 0, 0x10, 0, 0, 0]) + bytes(range(52)) + b"\x90\x00"
    for base in range(8):
        for which in range(5):
            for echo in sorted({echo_of.get((base, which), 0x00), echo_of.get((base, which % 2), 0x00), 0x00}):
                disk.append(bytes([base | which << 3]) + sector(echo, body) * 2 + raw(bytes(1024)))
    disk.append(bytes([0x80]) + sector(0x05, body, 2) * 2)
    write("disk_reply", disk)
    # CCID: selector, then a bulk reply (RDR_to_PC_DataBlock: type, dwLength,
    # slot, sequence, status, error, chain, data) or an interrupt message.
    # CCore TF card: operation, output room, then (two-byte length, data and
    # status word)...
    def card(body, sw=b"\x90\x00"):
        return (len(body) + 2).to_bytes(2, "big") + body + sw
    tf = []
    for op in range(12):
        for body in (b"", b"\x01\x02", bytes(range(17)), b"\x0f\xa0" + bytes(30), bytes(range(64))):
            tf.append(bytes([op, 80]) + card(body) * 4)
    tf.append(bytes([7, 80]) + card(b"\x0f\xa1") + card(bytes(4000)) + card(b"\x01"))
    tf.append(bytes([3 | 0x80, 200]) + card(bytes(4000)) * 2 + card(bytes(1000)))
    tf.append(bytes([0, 80]) + card(b"", b"\x6a\x82"))
    write("ccore_tf_reply", tf)
    write("ccid_status", [b"\x00\x80\x02\x00\x00\x00\x00\x01\x00\x00\x00\x90\x00",
                          b"\x00\x80\x05\x00\x00\x00\x00\x01\x40\xfe\x00\x90\x00",
                          b"\x00\x81\x00\x00\x00\x00\x00\x02\x00\x00\x00",
                          b"\x01\x50\x03", b"\x01\x50\xaa\x02"])
    # Serial devices: operation, [text file], then line chunks (kind, two-byte
    # length, bytes); kind 1 is a module packet's payload. The lock modules'
    # and text lines' seeds are the codec seeds above.
    def chunk(body, kind=0):
        return bytes([kind]) + len(body).to_bytes(2, "big") + body
    def seeds_of(target, limit):
        folder = os.path.join(ROOT, "fuzz", "corpus", target)
        names = sorted(os.listdir(folder))[:limit]
        return [open(os.path.join(folder, n), "rb").read() for n in names]
    line = []
    for version in (b"\x00VT-LOADER-1.0\xe0\xee", b"\x00N471 V2.3\x00", b"\x00", b"\x01"):
        line += [bytes([0]) + chunk(version, 1), bytes([1]) + chunk(version, 1)]
    line.append(bytes([2]) + chunk(b"\x00\x00\x01\x00\x00", 1) + chunk(b"\x00", 1) * 3)
    line.append(bytes([2]) + chunk(b"\x00\x00\x00\x00\x00", 1) + chunk(b"\x00", 1) * 3)
    text = b"U0102030405\nU0A0B\r\n\nU00\n"
    for reply_ in seeds_of("tmc_line", 4):
        line.append(bytes([3]) + len(text).to_bytes(2, "big") + text + chunk(reply_) * 3)
    for package in seeds_of("lock_package", 12):
        line += [bytes([4 | k << 3]) + chunk(package) for k in range(3)] + [bytes([5]) + chunk(package)]
    line += [bytes([6]) + chunk(bytes(range(16))), bytes([14]) + chunk(bytes(64))]
    write("serial_line_reply", line)
    # The service's feature database: flags (operation, binding, serial,
    # template record), the module's slots, then '#'-started features whose
    # lines are the samples' Base64 texts of stored records.
    import base64, struct
    def stored(kind, body, length=None, serial=bytes(32)):
        length = len(body) if length is None else length
        return struct.pack("<II", 1, 0x0102) + serial + bytes([kind]) + struct.pack("<I", length) + body
    def b64(record):
        return base64.b64encode(record)
    templ = bytes(range(16))
    samples = [b64(stored(1, bytes([0, 0, 0, 5]))), b64(stored(1, bytes([0, 0, 0, 9]))),
               b64(stored(2, templ)), b64(stored(1, bytes([0, 5]), 2)),
               b64(stored(2, templ, 0xffffffff)), b64(stored(1, bytes([0, 0, 0, 5]), serial=bytes(range(32)))),
               b"not base64", b"QUJD", b"QQ==", b"=", b"!", b""]
    lists = [b"#finger1\n" + samples[0] + b"\n#finger2\n" + samples[2] + b"\n" + samples[1],
             b"\n".join(samples),
             b"#a\n" + samples[3] + b"\n#b\n" + samples[4] + b"\n#c\n" + samples[5] + b"\n#d\n!\n#e",
             b"#full\n" + b64(stored(1, bytes([0, 0, 0, 7]) + bytes(30716), 4))]
    db = []
    for op in range(6):
        for extra in (0, 0x08 | 0x10, 0x20):
            module = bytes([op | extra, 3, 0, 5, 0, 7, 0, 9])
            if extra & 0x20:
                module += bytes([len(templ)]) + templ
            db += [module + body for body in lists[:3]]
    db.append(bytes([0, 1, 0, 7]) + lists[3])
    write("db_feature_sample", db)
    # Bulk-Only disk: 0, then per command F, U, L, the CDB, N(2) (0xF800:
    # the largest read); a built reply
    # D - N (2), fill, status, wrapper form, or a raw one R(2) and its bytes;
    # then E and E transfer events (3 stalls, 1 | n << 3 a short read).
    def answer(f, reply, n, events):
        if f & 0x20:
            body = len(reply).to_bytes(2, "little") + reply
        else:
            d, fill, status, wrapper = reply
            body = max(d - n, -32768).to_bytes(2, "little", signed=True) + bytes([fill, status, wrapper])
        return body + bytes([len(events)]) + events
    def bot(cdb, n, f=0, unit=0, reply=None, events=b""):
        head = bytes([f, unit, len(cdb) - 1]) + cdb + n.to_bytes(2, "little")
        if reply is None:
            reply = (n if not f & 1 else 0, 0x11, 0, 0)
        return head + answer(f, reply, n, events)
    read10 = bytes([0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0])
    write10 = bytes([0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0])
    inquiry = bytes([0x12, 0, 0, 0, 36, 0])
    tur = bytes(6)
    def csw(tag, status=0, sig=b"USBS"):
        return sig + tag.to_bytes(4, "little") + bytes(4) + bytes([status])
    transport = [
        bot(read10, 512),                                   # good read
        bot(write10, 512, f=1),                             # good write
        bot(inquiry, 36, reply=(36, 0, 1, 0)),              # failed status
        bot(inquiry, 36, reply=(36, 0, 2, 0)),              # phase error
        bot(read10, 512, reply=(512, 0, 0, 4)),             # wrong signature
        bot(read10, 512, reply=(512, 0, 0, 1)),             # wrong tag
        bot(tur, 0, f=1, reply=(0, 0, 0, 1 << 3)),          # short wrapper
        bot(read10, 512, reply=(511, 0, 0, 0), f=4),        # data short by one: time-out
        bot(read10, 512, events=b"\x03\x00\x03\x03\x00"),  # stalls, then good
        bot(write10, 512, f=1, events=b"\x00\x03\x00\x03"),  # stalls on data and status
        bot(inquiry, 36, f=0x18, unit=1),                   # busy interface, unit 1
        bot(inquiry, 36, events=bytes([1 | 8 << 3] * 4 + [2, 0])),  # pieces, a zero-length read
        bot(inquiry, 36, events=b"\x06"),                    # time-out on the block
        bot(inquiry, 36, events=bytes([0, 6 | 20 << 3])),   # data, then a time-out
        bot(inquiry, 36, events=b"\x05"),                    # busy, claimed, sent again
        bot(tur, 0, f=0x20, reply=csw(1)),                  # raw good status
        bot(inquiry, 4, f=0x20, reply=b"\x00\x80\x05\x02" + csw(1)),  # raw data and status
        bot(tur, 0, f=0x20, reply=csw(2)),                  # raw foreign tag
        bot(read10, 0xF800),                                # the largest read
        bot(read10, 0xF801),                                # one byte beyond it
        bot(read10, 512) + bot(write10, 512, f=1) + bot(tur, 0, reply=(0, 0, 2, 0)) + bot(tur, 0),
    ]
    # The disk loader above: 1, the operation (serial number, handshake,
    # erase), then for each command F, the reply and the events.
    serial = bytes([8]) + b"VT209-01" + bytes(23)
    loader = [
        b"\x01\x00" + bytes([0x20]) + answer(0x20, serial + csw(1), 0, b""),
        b"\x01\x00" + bytes([0x20]) + answer(0x20, bytes([40]) + bytes(31) + csw(1), 0, b""),
        b"\x01\x00" + bytes([0]) + answer(0, (32, 0x01, 0, 0), 32, b"\x03"),
        b"\x01\x01" + bytes([0x20]) + answer(0x20, b"VTDL" + csw(1), 0, b""),
        b"\x01\x01" + bytes([0x30]) + answer(0x30, b"VTDX" + csw(1), 0, b"\x05"),
        b"\x01\x02" + bytes([0]) + answer(0, (0, 0, 0, 0), 1 << 16, b""),
        b"\x01\x02" + bytes([0]) + answer(0, (0, 0, 1, 0), 1 << 16, b""),
    ]
    write("bulk_only_reply", [b"\x00" + t for t in transport] + loader)


if __name__ == "__main__":
    main()
