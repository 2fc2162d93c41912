// The code-to-notification map, the log names, the enrolment progress figure
// and the notification texts, each checked against tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vtbio_util.h"

namespace {
// Turns the unsigned code into the int the API takes; codes with the top bit set become negative,
// so 0x80000001u arrives as -2147483647.
constexpr int c(uint32_t raw) { return static_cast<int>(raw); }
}  // namespace

// Pairs each code with the notification id it must yield. Several codes share 1006, among them
// 0x80000001, 0x80000056, 0x8000005D, 0x80000060 and 0x80000061, and so do codes outside the
// table, such as 1 and 0xFFFFFFFF.
TEST(VTBioUtil, NotifyIdFromCode) {
    const std::pair<uint32_t, int> cases[] = {
        {0, 1005},           {0x80000001u, 1006}, {0x80000002u, 1007}, {0x80000003u, 1008},
        {0x80000008u, 1013}, {0x80000009u, 6},    {0x8000000Au, 1015}, {0x80000019u, 1030},
        {0x8000001Au, 4},    {0x8000001Bu, 1032}, {0x8000001Eu, 1035}, {0x8000001Fu, 1036},
        {0x80000024u, 1041}, {0x80000025u, 1043}, {0x80000029u, 1047}, {0x8000002Cu, 1050},
        {0x8000002Du, 1051}, {0x80000044u, 1074}, {0x80000054u, 1090}, {0x80000055u, 1092},
        {0x80000056u, 1006}, {0x8000005Du, 1006}, {0x8000005Eu, 1093}, {0x8000005Fu, 1042},
        {0x80000060u, 1006}, {0x80000061u, 1006}, {1u, 1006},          {0xFFFFFFFFu, 1006},
    };
    // The std::hex manipulator makes a failure report show the code in hex, the same form the
    // table uses.
    for (const auto& k : cases)
        EXPECT_EQ(VTBio_Util_GetNotifyIdFromCOSRet(c(k.first)), k.second) << std::hex << k.first;
    // No code reaches 1014 or 1031.
    for (uint32_t raw = 0x80000000u; raw <= 0x80000070u; ++raw) {
        // Sweeps all 0x71 codes from 0x80000000 to 0x80000070. The ids 1014 and 1031 still have
        // texts in the message test below, even though no code in this range produces them.
        const int id = VTBio_Util_GetNotifyIdFromCOSRet(c(raw));
        EXPECT_NE(id, 1014);
        EXPECT_NE(id, 1031);
    }
}

// Each code is paired with its log name. Codes without a name, both negative ones such as
// 0x8000003C and 0x80000060 and positive ones such as 7, yield the literal "unknown error type".
// 0x80000054 is one of these even though it maps to notification id 1090 above. Names are matched
// exactly as spelled here.
TEST(VTBioUtil, CodeNamesForTheLog) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "OK"},
        {0x80000001u, "UNKOWN"},
        {0x80000002u, "ARGUMENTBAD"},
        {0x8000001Au, "DEV_TIMEOUT"},
        {0x8000003Bu, "DEV_LE_INVALID"},
        {0x8000003Cu, "unknown error type"},
        {0x80000054u, "unknown error type"},
        {0x80000055u, "DEV_FP_WAIT_FINGEROFF"},
        {0x8000005Eu, "DEV_FP_NOT_FULL_FINGER_ACCEPT"},
        {0x8000005Fu, "DEV_FP_SIMILAR"},
        {0x80000060u, "unknown error type"},
        {0x80000061u, "unknown error type"},
        {7u, "unknown error type"},
    };
    // EXPECT_STREQ compares the characters, so the returned pointer may point anywhere.
    for (const auto& k : cases)
        EXPECT_STREQ(VTBio_Util_GetCOSAPIRetString(c(k.first)), k.second) << std::hex << k.first;
}

// Checks the progress figure for three press counts N and values M, passed as the second and third
// arguments. When M equals N (6, 6), the last press reaches 100. With M below N, the figures end
// short of 100, at 97 and 96.
TEST(VTBioUtil, EnrollProgressFigures) {
    struct Case {
        size_t n, m;
        // Entry i holds the figure after press i + 2, so the vector holds exactly N figures.
        std::vector<size_t> figures;  // after accepted presses 2, 3, ... N + 1
    };
    const Case cases[] = {
        {10, 8, {20, 30, 40, 51, 61, 71, 81, 92, 94, 97}},
        {6, 6, {28, 42, 57, 71, 85, 100}},
        {16, 15, {11, 17, 23, 28, 34, 40, 46, 51, 57, 63, 69, 74, 80, 86, 92, 96}},
    };
    for (const Case& k : cases) {
        // Stops the case before figures[i] is indexed, so a table of the wrong length fails
        // instead of reading past the vector.
        ASSERT_EQ(k.figures.size(), k.n);
        for (size_t i = 0; i < k.n; ++i)
            EXPECT_EQ(VTBio_Util_GetEnrollProgress(i + 2, k.n, k.m), k.figures[i])
                << "N " << k.n << " M " << k.m << " press " << i + 2;
    }
    // The first press of a verification before enrolment.
    EXPECT_EQ(VTBio_Util_GetEnrollProgress(1, 10, 8), 10u);
    // A first press yields its own figure, below the second press's: 14 before 28 for N = 6, and
    // 10 before 20 for N = 10.
    EXPECT_EQ(VTBio_Util_GetEnrollProgress(1, 6, 6), 14u);
}

// These ids give the same text whether enrolling or not, so progress 50 never appears in them.
// Some ids give Chinese texts and others give the constant's name, such as
// "BIO_DEV_RUN_COMMAND_FAIL".
TEST(VTBioUtil, PlainTextsAndConstantNames) {
    const std::pair<int, const char*> cases[] = {
        {1005, "成功"},
        {1006, "未知错误"},
        {1008, "通信错误"},
        {1014, "内存不足"},
        {1031, "操作超时"},
        {1035, "验证指纹失败"},
        {1043, "存储已满"},
        {1047, "操作取消"},
        {1050, "设备状态错误"},
        {1051, "BIO_DEV_RUN_COMMAND_FAIL"},
        {1052, "BIO_DEV_AUTH_FAIL"},
        {1058, "BIO_DEV_DATA_NOT_FOUND"},
        {1065, "BIO_DEV_LE_INVALID"},
        {1066, "BIO_SM_OBJ_ERROR"},
        {1072, "BIO_APP_MUTLIOPEN_ERROR"},
        {1090, "BIO_FILE_SIZE_OVERFLOW"},
        {1091, "正在打开设备"},
        {1094, "按压的指纹与已有的指纹模板重复"},
    };
    // One 512-byte buffer is reused for every call; each result is checked before the next call
    // overwrites it.
    char buffer[512];
    // Every id is checked twice, once with enrolling false and once with true.
    for (const auto& k : cases)
        for (bool enrolling : {false, true})
            EXPECT_STREQ(VTBio_Util_GetNotifyMesg(k.first, enrolling, 50, 0, buffer, sizeof(buffer)),
                         k.second)
                << k.first;
    // Ids without a text (1095 to 1099 are the firmware update's).
    for (int id : {0, 4, 6, 1004, 1100, 2000})
        EXPECT_EQ(VTBio_Util_GetNotifyMesg(id, false, 0, 0, buffer, sizeof(buffer)), nullptr) << id;
}

// While enrolling, a press text gets the progress and a newline in front of it, as in "97%\n".
// When idle, the text stands alone. Ids 1037 and 1093 share a text, and so do 1040 and 1042.
TEST(VTBioUtil, PressTextsCarryTheProgressWhileEnrolling) {
    struct Case {
        int id;
        const char* idle;
        const char* enrolling;
    };
    const Case cases[] = {
        {1032, "请按压传感器", "97%\n请按压传感器"},
        {1036, "按压过短，请稳定放置手指", "97%\n按压过短，请稳定放置手指"},
        {1037, "图像不全，请按压传感器中心区域", "97%\n图像不全，请按压传感器中心区域"},
        {1093, "图像不全，请按压传感器中心区域", "97%\n图像不全，请按压传感器中心区域"},
        {1038, "按压过短，请再次按压", "97%\n按压过短，请再次按压"},
        {1039, "图像不佳，请清洁手指或传感器", "97%\n图像不佳，请清洁手指或传感器"},
        {1040, "图像重复过多，请平移手指以更换采集区域", "97%\n图像重复过多，请平移手指以更换采集区域"},
        {1042, "图像重复过多，请平移手指以更换采集区域", "97%\n图像重复过多，请平移手指以更换采集区域"},
    };
    char buffer[512];
    for (const Case& k : cases) {
        EXPECT_STREQ(VTBio_Util_GetNotifyMesg(k.id, false, 97, 0, buffer, sizeof(buffer)), k.idle);
        EXPECT_STREQ(VTBio_Util_GetNotifyMesg(k.id, true, 97, 0, buffer, sizeof(buffer)),
                     k.enrolling);
    }
    // For ids 1041 and 1092, the idle text is the plain press prompt whatever the pick. While
    // enrolling, the text is chosen by pick modulo 3, so picks 3 to 5 repeat picks 0 to 2.
    const char* cheers[] = {"40%\n很好，请继续放下和抬起手指", "40%\n很好，每次触摸时移动一下你的手指",
                            "40%\n很好，请继续录入"};
    for (int id : {1041, 1092}) {
        EXPECT_STREQ(VTBio_Util_GetNotifyMesg(id, false, 40, 1, buffer, sizeof(buffer)),
                     "请按压传感器");
        for (unsigned pick = 0; pick < 6; ++pick)
            EXPECT_STREQ(VTBio_Util_GetNotifyMesg(id, true, 40, pick, buffer, sizeof(buffer)),
                         cheers[pick % 3]);
    }
    // A composed text never runs past its buffer.
    char small[8];
    // Fills the array with 'x' so that any byte written beyond the stated size can be detected.
    std::memset(small, 'x', sizeof(small));
    // Only 6 of the 8 bytes are offered. "100%\n" plus its terminator fills exactly 6, so the
    // press text is dropped and small[6] must still hold 'x'.
    EXPECT_STREQ(VTBio_Util_GetNotifyMesg(1032, true, 100, 0, small, 6), "100%\n");
    EXPECT_EQ(small[6], 'x');
}
