#include "batch/block_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace valdenta::batch {
namespace {

constexpr std::size_t kAmple = std::size_t{1} << 20;

/// Fills a free block with `text` as its one record and submits it.
void submitRecord(BlockPipeline& pipeline, const std::string& text) {
    RowBlock* block = pipeline.takeFree();
    ASSERT_NE(block, nullptr);
    block->addCell(text);
    block->endRow(RecordFault::None);
    pipeline.submit(block);
}

/// The records of the blocks the writer gets, in its order, until the end.
std::vector<std::string> writeAll(BlockPipeline& pipeline) {
    std::vector<std::string> written;
    while (RowBlock* block = pipeline.takeNextDone()) {
        written.emplace_back(block->cell(0, 0));
        pipeline.release(block, kAmple);
    }
    return written;
}

TEST(BlockPipeline, WritesInInputOrderWhateverOrderTheyAreComputedIn) {
    BlockPipeline pipeline(4, kAmple);
    for (const char* text : {"a", "b", "c", "d"}) submitRecord(pipeline, text);
    pipeline.endInput();
    std::vector<RowBlock*> taken;
    while (RowBlock* block = pipeline.takeWork()) taken.push_back(block);
    ASSERT_EQ(taken.size(), 4u);
    for (const std::size_t i : {2, 3, 0, 1}) pipeline.finishWork(taken[i]);
    EXPECT_EQ(writeAll(pipeline), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// More blocks than the pipeline holds, so that every block is reused, with
// workers that finish in any order.
TEST(BlockPipeline, CirculatesFewBlocksThroughThreads) {
    BlockPipeline pipeline(3, kAmple);
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) expected.push_back(std::to_string(i));
    std::vector<std::string> written;
    {
        std::jthread writer([&] { written = writeAll(pipeline); });
        std::vector<std::jthread> workers;
        for (int w = 0; w < 2; ++w) {
            workers.emplace_back([&] {
                while (RowBlock* block = pipeline.takeWork()) pipeline.finishWork(block);
            });
        }
        for (const std::string& text : expected) submitRecord(pipeline, text);
        pipeline.endInput();
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(pipeline.error(), std::nullopt);
}

TEST(BlockPipeline, CountsTheRecordsOnceEveryBlockIsComputed) {
    BlockPipeline pipeline(4, kAmple);
    submitRecord(pipeline, "a");
    submitRecord(pipeline, "b");
    std::thread worker([&] {
        while (RowBlock* block = pipeline.takeWork()) pipeline.finishWork(block);
    });
    EXPECT_EQ(pipeline.recordsOnceComputed(), 2u);
    pipeline.endInput();
    worker.join();
}

// A stop must wake the reader, the workers and the writer wherever they wait,
// and keep the first reason: a later one comes from a thread it stopped.
TEST(BlockPipeline, StopEndsEveryWaitAndKeepsTheFirstReason) {
    BlockPipeline pipeline(1, kAmple);
    submitRecord(pipeline, "a");  // the only block: the reader now waits for a free one
    ASSERT_NE(pipeline.takeWork(), nullptr);
    RowBlock unset;
    RowBlock* free = &unset;
    RowBlock* work = &unset;
    RowBlock* done = &unset;
    std::optional<std::uint64_t> records = 0;
    {
        std::jthread reader([&] { free = pipeline.takeFree(); });
        // Nothing more to compute, and the input has not ended.
        std::jthread worker([&] { work = pipeline.takeWork(); });
        std::jthread writer([&] { done = pipeline.takeNextDone(); });
        std::jthread counter([&] { records = pipeline.recordsOnceComputed(); });
        pipeline.stop("disk full");
        pipeline.stop("cannot write: stopped");
    }
    EXPECT_EQ(free, nullptr);
    EXPECT_EQ(work, nullptr);
    EXPECT_EQ(done, nullptr);
    EXPECT_EQ(records, std::nullopt);
    EXPECT_EQ(pipeline.error(), "disk full");
}

TEST(BlockPipeline, InlineRunHandsEachBlockOverAtOnce) {
    BlockPipeline pipeline(1, kAmple);
    std::vector<std::string> written;
    pipeline.consumeInline([&](RowBlock* block) {
        pipeline.finishWork(block);
        RowBlock* next = pipeline.takeNextDone();
        ASSERT_EQ(next, block);
        written.emplace_back(next->cell(0, 0));
        pipeline.release(next, kAmple);
    });
    // One block serves all: each is written and free again before the next.
    for (const char* text : {"a", "b", "c"}) submitRecord(pipeline, text);
    EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace valdenta::batch
