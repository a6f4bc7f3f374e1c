// The mixing kernel, the block mixer, the entry pool and the in-flight list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_fixture.h"

namespace sonvel::testing {
namespace {

// MixRun with one input must give it back unchanged. With more, offsets from 128 are added in full
// before the clamp: in the second case 200 and 100 give 128+72-28 = 172, while 255 twice gives
// 382, cut to 255.
TEST(MixRunTest, CopiesOneInputAndSumsSeveralWithOneClamp) {
    struct Case {
        std::vector<std::vector<std::uint8_t>> inputs;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {{{0, 128, 255, 7}}, {0, 128, 255, 7}},
        {{{255, 0, 200, 128}, {255, 0, 100, 128}}, {255, 0, 172, 128}},
        {{{200, 60}, {200, 60}, {0, 250}}, {144, 114}},  // 128+72+72-128, 128-68-68+122
        {{{255}, {255}, {0}, {0}}, {126}},               // clamped once, after the whole sum
    };
    for (const Case& c : cases) {
        const std::uint8_t* inputs[kChannelCount] = {};
        for (std::size_t i = 0; i < c.inputs.size(); ++i) inputs[i] = c.inputs[i].data();
        // No case expects 99, so an output byte that MixRun leaves unwritten shows as a mismatch.
        std::vector<std::uint8_t> out(c.expected.size(), 99);
        MixRun(out.data(), inputs, static_cast<int>(c.inputs.size()),
               static_cast<std::uint16_t>(out.size()));
        EXPECT_EQ(out, c.expected);
    }
}

class FillBlockTest : public EngineTest {
protected:
    // The ini text is written before SonvelInit so that the session starts with 512-byte blocks,
    // the length the loops in these tests count to.
    void SetUp() override {
        EngineTest::SetUp();
        WriteIni("[Virtual Output]\nWaveBlockLen=512\n");
        session_ = SonvelInit();
        SonvelOpenChannel(session_, 0, OpenAllChannels);
        block_ = std::make_unique<OutputBlock>();
        block_->free = 0;
    }

    // Puts a play at the tail of a channel's list by hand, which lets a test choose any start
    // position, even a negative one. The entry's next is not set here: the list ends properly
    // because TakeEntry hands entries out with next null.
    PlayEntry* Queue(int channel, WaveRecord* wave, StreamPos start, std::uint16_t loops = 0) {
        PlayEntry* entry = TakeEntry();
        entry->params = Request(session_, channel, wave, 0, loops);
        entry->wave = wave;
        entry->length = wave->length;
        entry->data = wave->data;
        entry->startPos = start;
        // The end is exclusive and loops counts the repeats after the first pass: start 0, length
        // 100 and 2 loops end at 300. An endless play gets kNeverPos instead of a computed end.
        entry->endPos = loops == kEndlessLoops
                            ? kNeverPos
                            : start + (loops + 1) * static_cast<StreamPos>(wave->length);
        // Walking the links rather than the entries lets an empty channel and a filled one take
        // the same path.
        PlayEntry** link = &session_->channels[channel];
        while (*link != nullptr) link = &(*link)->next;
        *link = entry;
        return entry;
    }

    // Returns a copy, so a second fill of the same block leaves an earlier result intact.
    std::vector<std::uint8_t> Fill() {
        EXPECT_TRUE(FillBlock(block_.get()));
        return {block_->samples, block_->samples + session_->blockLength};
    }

    MixSession* session_ = nullptr;
    std::unique_ptr<OutputBlock> block_;
};

TEST_F(FillBlockTest, SilenceAroundAPlayInsideTheBlock) {
    Queue(3, MakeWave(100, 200), 50);
    const auto out = Fill();
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], (i >= 50 && i < 150) ? 200 : 128) << i;
    // The block keeps the position it was mixed from, while the session moves on by the whole
    // block, not just to the end of the play at 150.
    EXPECT_EQ(block_->startPos, 0);
    EXPECT_EQ(session_->mixPosition, 512);
}

// The second play starts at 110, exactly where the first ends (10 + 100). Channel 5 adds 127 from
// byte 60: the ramp's 51 there becomes 178, and from 110 on 250 + 127 is clamped to 255.
TEST_F(FillBlockTest, QueuedPlaysFollowWithoutAGapAndOverlappingChannelsSaturate) {
    WaveRecord* a = MakeRamp(100, 1);
    WaveRecord* b = MakeWave(100, 250);
    Queue(0, a, 10);
    Queue(0, b, 110);
    Queue(5, MakeWave(300, 255), 60);
    const auto out = Fill();
    for (int i = 0; i < 512; ++i) {
        int expected = 128;
        if (i >= 10 && i < 110) expected = 1 + (i - 10);
        if (i >= 110 && i < 210) expected = 250;
        if (i >= 60 && i < 360) expected = std::clamp(expected - 128 + 255, 0, 255);
        EXPECT_EQ(out[static_cast<std::size_t>(i)], expected) << i;
    }
}

// Two loops mean three passes, so bytes 0 to 299 repeat the ramp and silence starts at 300.
TEST_F(FillBlockTest, LoopsWrapAtTheWaveLength) {
    Queue(0, MakeRamp(100), 0, 2);
    const auto out = Fill();
    for (int i = 0; i < 300; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i % 100) << i;
    for (int i = 300; i < 512; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 128) << i;
}

TEST_F(FillBlockTest, EndlessPlayNeverEndsAndAMidWaveStartBeginsAtItsOffset) {
    PlayEntry* endless = Queue(1, MakeRamp(100), 0, kEndlessLoops);
    Queue(2, MakeRamp(200), -1000 + 13);  // started before the mix position, not looping
    session_->mixPosition = 1000 * 1000 + 7;
    const auto out = Fill();
    EXPECT_EQ(endless->endPos, kNeverPos);
    // Channel 2's play ended long ago; channel 1 loops on at offset 7.
    for (int i = 0; i < 512; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], (7 + i) % 100) << i;

    // The endless play is taken off its channel before its entry goes back to the pool, or the
    // channel would still point at a pooled entry. Channel 2's play ended at -787, so it stays
    // silent at position 0 too.
    session_->mixPosition = 0;
    session_->channels[1] = nullptr;
    ReturnEntry(endless);
    Queue(4, MakeRamp(200), -150);  // 150 bytes in: offset 150
    const auto mid = Fill();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(mid[static_cast<std::size_t>(i)], 150 + i) << i;
    for (int i = 50; i < 512; ++i) EXPECT_EQ(mid[static_cast<std::size_t>(i)], 128) << i;
}

// A play whose exclusive end equals the mix position has nothing left to give. FillBlock then
// leaves the block marked as in use, while FillAndWriteBlock frees it; neither moves the position
// or puts the block in flight.
TEST_F(FillBlockTest, NothingToPlay) {
    EXPECT_FALSE(FillBlock(nullptr));
    EXPECT_FALSE(FillAndWriteBlock(nullptr));
    Queue(0, MakeWave(100, 1), 0);
    session_->mixPosition = 100;  // already mixed to its end
    EXPECT_FALSE(FillBlock(block_.get()));
    EXPECT_EQ(block_->free, 0);
    EXPECT_FALSE(FillAndWriteBlock(block_.get()));
    EXPECT_EQ(block_->free, 1);
    EXPECT_EQ(InFlightHead, nullptr);
    EXPECT_EQ(session_->mixPosition, 100);
}

TEST_F(EngineTest, EntryPoolIsLastInFirstOutAndHoldsAHundred) {
    SonvelInit();
    std::vector<PlayEntry*> taken;
    while (PlayEntry* entry = TakeEntry()) taken.push_back(entry);
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kPoolSize));
    EXPECT_EQ(taken.front(), &EntryPool[0]);
    EXPECT_EQ(TakeEntry(), nullptr);
    ReturnEntry(nullptr);
    // Entry 9 goes back last and so comes out first. Taking both again also leaves each entry in
    // taken held once, as the final loop needs.
    ReturnEntry(taken[5]);
    ReturnEntry(taken[9]);
    EXPECT_EQ(TakeEntry(), taken[9]);
    EXPECT_EQ(TakeEntry(), taken[5]);
    EXPECT_EQ(taken[5]->next, nullptr);
    for (PlayEntry* entry : taken) ReturnEntry(entry);  // closing checks that none is lost
}

TEST_F(EngineTest, InFlightListRemovalKeepsTheTail) {
    SonvelInit();
    OutputBlock blocks[4]{};
    AppendBlock(&blocks[0]);
    AppendBlock(&blocks[1]);
    AppendBlock(&blocks[2]);
    EXPECT_EQ(UnlinkBlock(&blocks[3]), nullptr);
    // Removing the last block must move the tail back to block 1; otherwise the next append would
    // link block 3 behind a block no longer in the list.
    EXPECT_EQ(UnlinkBlock(&blocks[2]), &blocks[2]);
    EXPECT_EQ(InFlightTail, &blocks[1]);
    AppendBlock(&blocks[3]);
    EXPECT_EQ(blocks[1].next, &blocks[3]);
    EXPECT_EQ(UnlinkBlock(&blocks[0]), &blocks[0]);
    EXPECT_EQ(InFlightHead, &blocks[1]);
    // Blocks 1 and 3 are still listed here. Releasing them marks both free and empties the list,
    // so it keeps no pointer into this test's local array.
    ReleaseAllBlocks();
    EXPECT_EQ(InFlightHead, nullptr);
    EXPECT_EQ(InFlightTail, nullptr);
    EXPECT_EQ(blocks[1].free, 1);
    EXPECT_EQ(blocks[3].free, 1);
    EXPECT_EQ(UnlinkBlock(&blocks[1]), nullptr);
}

}  // namespace
}  // namespace sonvel::testing
