// Queries: what a session is made of, where its stream stands, and how fast a rate plays.
#include <algorithm>
#include <cstring>

#include "sonvel/engine_state.h"
#include "sonvel/platform/profile.h"

namespace sonvel {

// Each query that takes a session passes it through ValidateSession and stores the result in the
// shared CurrentSession before reading anything, so even a query changes which session is current.
// SonvelQueuedEnd falls back on SonvelPlayPosition when no entry is queued, and that in turn falls
// back on the stored mixPosition when the session is inactive or has no device.
SessionInfo SonvelDescribeSession(HMixSession session) {
    CurrentSession = ValidateSession(session);
    SessionInfo info{};
    std::memcpy(info.deviceName, session->deviceName, sizeof(info.deviceName));
    info.format = session->format;
    info.blockCount = session->blockCount;
    info.blockLength = session->blockLength;
    info.shiftRemix = session->remix == RemixShift ? 1 : 0;
    info.goodWavePos = session->goodWavePos;
    info.exactRate = session->exactRate;
    info.active = session->active;
    info.pull = session->pull;
    return info;
}

StreamPos SonvelPlayPosition(HMixSession session) {
    CurrentSession = ValidateSession(session);
    // Deactivation left the play position in mixPosition, where activation resumes.
    if (!session->active || session->waveOut == nullptr) return session->mixPosition;
    return CurrentPlayPosition(session->waveOut, 1);
}

StreamPos SonvelMixPosition(HMixSession session) {
    CurrentSession = ValidateSession(session);
    return session->mixPosition;
}

StreamPos SonvelQueuedEnd(HMixSession session) {
    CurrentSession = ValidateSession(session);
    // Kept apart from the end value, so that a queued entry ending at 0 still counts as queued.
    bool queued = false;
    StreamPos end = 0;
    for (const PlayEntry* head : session->channels) {
        // The closed marker is not null, so without this test the walk below would read it as an
        // entry.
        if (head == ClosedChannel()) continue;
        for (const PlayEntry* entry = head; entry != nullptr; entry = entry->next) {
            end = queued ? std::max(end, entry->endPos) : entry->endPos;
            queued = true;
        }
    }
    return queued ? end : SonvelPlayPosition(session);
}

double SonvelPlaySpeed(HMixSession session, std::uint32_t sourceRate) {
    CurrentSession = ValidateSession(session);
    const std::uint32_t targetRate = session->format.nSamplesPerSec;
    // Out-of-range rates give 1 here rather than an error.
    if (session->exactRate != 0 || sourceRate < kLowestSourceRate ||
        sourceRate > kHighestSourceRate || sourceRate == targetRate)
        return 1;
    const WholeRatio whole = WholeRatioOf(sourceRate, targetRate);
    // Source frames played per second of output.
    const auto ratio = static_cast<double>(whole.ratio);
    // With a ratio of 3 upward, 8000 to 22050 consumes 7350 frames a second, a speed of 0.91875.
    const double consumed = whole.upward ? targetRate / ratio : targetRate * ratio;
    return consumed / sourceRate;
}

std::string SonvelIniPath() { return platform::ResolveProfilePath(kIniFile); }

}  // namespace sonvel
