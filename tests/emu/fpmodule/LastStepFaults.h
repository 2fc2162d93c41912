#pragma once
// The replies at the last step of an enrolment that tests spoil: the state
// poll that completes it and the identity-row read and write that follow,
// each lost, garbled or answered "busy" once.
#include "FpModule.h"

namespace fpemu {

inline constexpr int kCmdStatePoll = 0xF1;
inline constexpr int kCmdReadRows = 0xA6;
inline constexpr int kCmdWriteRows = 0xA5;

struct LastStepFault {
    FaultKind kind;
    int command;
    const char* name;  // for test names
};

inline constexpr LastStepFault kLastStepFaults[] = {
    {FaultKind::LostReply, kCmdStatePoll, "PollLost"},
    {FaultKind::BadCrc, kCmdStatePoll, "PollBadCrc"},
    {FaultKind::Busy, kCmdStatePoll, "PollBusy"},
    {FaultKind::LostReply, kCmdReadRows, "RowReadLost"},
    {FaultKind::BadCrc, kCmdReadRows, "RowReadBadCrc"},
    {FaultKind::Busy, kCmdReadRows, "RowReadBusy"},
    {FaultKind::LostReply, kCmdWriteRows, "RowWriteLost"},
    {FaultKind::BadCrc, kCmdWriteRows, "RowWriteBadCrc"},
    {FaultKind::Busy, kCmdWriteRows, "RowWriteBusy"},
};

}  // namespace fpemu
