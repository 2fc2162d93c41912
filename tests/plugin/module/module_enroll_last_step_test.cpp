// An enrolment whose last step meets a reply that is lost, garbled or
// answered "busy": the poll that completes it (0xF1) and the identity-row
// read (0xA6) and write (0xA5) that follow. One such reply is asked for again
// and the finger is enrolled; a reply that stays bad, or a cancel, ends the
// enrolment, and the module then keeps no finger the service's database does
// not know. Data records, so that the database carries the identity row's
// UUID; the duplicate check is on, so that a finger left behind on the module
// would refuse the same finger's next enrolment.
#include <future>
#include <thread>

#include "LastStepFaults.h"
#include "ModuleFixture.h"

using namespace vttest;
using fpemu::FaultKind;
using fpemu::FaultSpec;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kPoll = fpemu::kCmdStatePoll;
constexpr int kReadRows = fpemu::kCmdReadRows;
constexpr int kWriteRows = fpemu::kCmdWriteRows;
constexpr int kList = 0x1F;
constexpr int kDelete = 0x0C;
constexpr int kFingerKept = 9;  // enrolled cleanly in slot 0
constexpr int kFinger = 7;      // the enrolment under test, into slot 1
constexpr int kOften = 1000;    // a fault that strikes every time

class EnrolLastStep : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        Json doc = defaultDocument();
        setCOSMember(doc, "record_is_vector", "1");
        setCOSMember(doc, "verify_before_enroll", "1");
        configure(doc);
        plug(chipId(0x51));
        ASSERT_EQ(ops_open(m_dev), 0);
        ASSERT_EQ(enrol(kFingerKept, 0), 0);
        ASSERT_EQ(slots(), std::set<uint16_t>{0});
        m_module->clearCommands();
    }

    // The duplicate check's press, then the presses the module asks for.
    int enrol(int finger, int index) {
        m_module->presentFingers(std::vector<fpemu::FingerEvent>(presses() + 1, fpemu::good(finger)));
        char name[] = "finger";
        return ops_enroll(m_dev, ACTION_START, kUser, index, name);
    }
    int presses() const { return m_module->config().pressCount; }
    // State polls before the one that completes the enrolment: the duplicate
    // check's, then a press and a lift for each press but the last.
    int pollsBeforeCompletion() const { return 1 + 2 * presses() - 1; }
    FaultSpec lastStep(FaultKind kind, int command, int times = 1) const {
        return FaultSpec{kind, times, command, command == kPoll ? pollsBeforeCompletion() : 0};
    }

    // Every record on either side, as slot (big-endian) and UUID: the
    // database's from its samples, the module's from its store and identity
    // table as the emulator keeps them.
    std::set<Bytes> databaseRecords() {
        std::set<Bytes> out;
        sqlite3* db = bio_sto_connect_db();
        feature_info* list = bio_sto_get_feature_info(db, -1, BioT_FingerPrint, m_name, 0, -1);
        bio_sto_disconnect_db(db);
        for (const feature_info* f = list; f; f = f->next) {
            for (const feature_sample* s = f->sample; s; s = s->next) {
                _vtbio_finger_storage storage{};
                bio_base64_decode(s->data, reinterpret_cast<unsigned char*>(&storage));
                _COSAPI_FPRecord* record = nullptr;
                EXPECT_EQ(vtbio_storage_2_record(&storage, &record), COSRet::OK);
                if (!record) continue;
                EXPECT_EQ(record->type, COSAPI_FPDATA_DATA);
                out.emplace(record->data, record->data + record->size);
                FingerDevice::freeFPList(record, 1);
            }
        }
        bio_sto_free_feature_info_list(list);
        return out;
    }
    std::set<Bytes> moduleRecords() const {
        std::set<Bytes> out;
        for (uint16_t slot : slots()) {
            const std::array<uint8_t, 64> row = m_module->identityRow(slot);
            Bytes record{static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(slot)};
            record.insert(record.end(), row.begin() + 4, row.begin() + 4 + row[3]);
            out.insert(record);
        }
        return out;
    }
    void expectBothSidesAgree() {
        const std::set<Bytes> module = moduleRecords();
        EXPECT_EQ(module.size(), slots().size());
        EXPECT_EQ(databaseRecords(), module);
    }
    // What the module answered to the command the fault struck, and to the
    // next command of the same code.
    std::pair<int, int> answersAroundFault(int command) const {
        std::pair<int, int> answers{-2, -2};
        bool struck = false;
        for (const fpemu::CommandRecord& c : m_module->commands()) {
            if (c.code != command) continue;
            if (struck) {
                answers.second = c.answer;
                break;
            }
            if (c.fault) {
                answers.first = c.answer;
                struck = true;
            }
        }
        return answers;
    }
};

using Fault = fpemu::LastStepFault;

std::string faultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

class OneBadReply : public EnrolLastStep, public ::testing::WithParamInterface<Fault> {};

// One bad reply at the last step is asked for again: the finger is enrolled,
// and the database holds the UUID the module keeps for its slot.
TEST_P(OneBadReply, IsAskedAgainAndTheFingerEnrolled) {
    const Fault fault = GetParam();
    m_module->armFault(lastStep(fault.kind, fault.command));
    EXPECT_EQ(enrol(kFinger, 1), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 200);
    EXPECT_EQ(m_module->armedFaults(), 0u);
    // The fault struck the completing poll or its row exchange: a busy
    // module carried nothing out and the next poll completes; otherwise the
    // command was carried out and asked for again.
    const std::pair<int, int> answers = answersAroundFault(fault.command);
    if (fault.kind == FaultKind::Busy)
        EXPECT_EQ(answers.first, 0xFF);
    else
        EXPECT_EQ(answers.first, 0x00);
    EXPECT_EQ(answers.second, 0x00);
    EXPECT_EQ(slots(), (std::set<uint16_t>{0, 1}));
    EXPECT_EQ(m_module->templates().at(1).finger, kFinger);
    expectBothSidesAgree();
}

INSTANTIATE_TEST_SUITE_P(LastStep, OneBadReply, ::testing::ValuesIn(fpemu::kLastStepFaults), faultName);

class BadToTheEnd : public EnrolLastStep, public ::testing::WithParamInterface<Fault> {};

// The reply stays bad after the module stored the template: the enrolment
// fails, the slot it filled is deleted, and the same finger then enrols past
// the duplicate check.
TEST_P(BadToTheEnd, FailsAndLeavesNothingBehind) {
    const Fault fault = GetParam();
    m_module->armFault(lastStep(fault.kind, fault.command, kOften));
    EXPECT_EQ(enrol(kFinger, 1), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 202);
    // Asked four times in all, then given up.
    size_t struck = 0;
    for (const fpemu::CommandRecord& c : m_module->commands()) struck += c.fault.has_value();
    EXPECT_EQ(struck, 4u);
    m_module->clearFaults();
    EXPECT_EQ(slots(), std::set<uint16_t>{0});
    expectBothSidesAgree();

    m_module->clearCommands();
    EXPECT_EQ(enrol(kFinger, 1), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 200);
    EXPECT_EQ(slots(), (std::set<uint16_t>{0, 1}));
    expectBothSidesAgree();
}

INSTANTIATE_TEST_SUITE_P(
    LastStep, BadToTheEnd,
    ::testing::Values(Fault{FaultKind::BadCrc, kPoll, "PollBadCrc"},
                      Fault{FaultKind::Busy, kReadRows, "RowReadBusy"},
                      Fault{FaultKind::Busy, kWriteRows, "RowWriteBusy"},
                      Fault{FaultKind::BadCrc, kWriteRows, "RowWriteBadCrc"}),
    faultName);

// A busy module at the completing poll has not completed: there is nothing
// to delete, and the module is told to stop.
TEST_F(EnrolLastStep, BusyToTheEndAtTheCompletingPoll) {
    m_module->armFault(lastStep(FaultKind::Busy, kPoll, kOften));
    EXPECT_EQ(enrol(kFinger, 1), -1);
    m_module->clearFaults();
    EXPECT_EQ(slots(), std::set<uint16_t>{0});
    EXPECT_TRUE(m_module->captureState() != fpemu::CaptureState::Enrolling);
    for (const fpemu::CommandRecord& c : m_module->commands()) EXPECT_NE(c.code, kDelete);
    expectBothSidesAgree();
}

// The cancel comes while the completing poll's reply is lost: the module has
// stored the finger, the enrolment ends as cancelled, and the slot is freed.
TEST_F(EnrolLastStep, CancelAfterTheModuleStoredTheFinger) {
    m_module->armFault(lastStep(FaultKind::LostReply, kPoll));
    auto enrolment = std::async(std::launch::async, [&] { return enrol(kFinger, 1); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slots().count(1) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(slots().count(1), 1u);
    EXPECT_EQ(ops_stop_by_user(m_dev, 5000), 0);
    EXPECT_EQ(enrolment.get(), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 203);
    EXPECT_EQ(slots(), std::set<uint16_t>{0});
    expectBothSidesAgree();
}

// The clean-up meets a bad reply of its own: it reconnects and deletes the
// slot on the new connection.
TEST_F(EnrolLastStep, CleanUpReconnectsOnAFailingLink) {
    m_module->armFault(lastStep(FaultKind::Busy, kWriteRows, kOften));
    // The enrolment's own list read passes; the clean-up's is spoiled.
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1, kList, 1});
    EXPECT_EQ(enrol(kFinger, 1), -1);
    m_module->clearFaults();
    EXPECT_EQ(slots(), std::set<uint16_t>{0});
    size_t lists = 0;
    for (const fpemu::CommandRecord& c : m_module->commands()) lists += c.code == kList;
    EXPECT_EQ(lists, 3u);
    expectBothSidesAgree();
}

// The module refuses to delete as well: the enrolment fails, the connection
// is dropped, and the next open reconciles the module with the database.
TEST_F(EnrolLastStep, ANewConnectionReconcilesWhatTheCleanUpCouldNotDelete) {
    m_module->armFault(lastStep(FaultKind::Busy, kWriteRows, kOften));
    m_module->armFault(FaultSpec{FaultKind::Busy, kOften, kDelete});
    EXPECT_EQ(enrol(kFinger, 1), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 202);
    EXPECT_EQ(slots(), (std::set<uint16_t>{0, 1}));
    EXPECT_FALSE(connection()->isConnected());

    m_module->clearFaults();
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(slots(), std::set<uint16_t>{0});
    expectBothSidesAgree();
}

}  // namespace
