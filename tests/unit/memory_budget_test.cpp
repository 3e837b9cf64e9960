// memory_budget_test.cpp: sizes as the command line and the environment give them, and the
// budget refusing a block past it while freeing goes on.
#include "support/memory_budget.hpp"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace marrow {
namespace {

// A size is plain digits with at most one unit letter, k, m or g, each a binary multiple. Zero
// comes back as nullopt like malformed text. The last two rows overflow in different places:
// 99999999999 fits in 64 bits until G multiplies it by 2^30, while the twenty nines are already
// too large as digits.
TEST(MemoryBudget, Sizes) {
    struct Case {
        const char* text;
        std::optional<std::size_t> bytes;
    };
    const Case cases[] = {
        {"512M", std::size_t{512} << 20},
        {"64m", std::size_t{64} << 20},
        {"2G", std::size_t{2} << 30},
        {"300k", 300 * 1024},
        {"1048576", 1048576},
        {"0", std::nullopt},
        {"0M", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-1M", std::nullopt},
        {"1.5G", std::nullopt},
        {" 1M", std::nullopt},
        {"1MB", std::nullopt},
        {"1T", std::nullopt},
        {"99999999999G", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_memory_size(c.text), c.bytes);
    }
}

TEST(MemoryBudget, RefusesPastTheBudgetAndFreesWithin) {
    const std::size_t before = memory_budget();
    // Set relative to what the process already holds, since that counts too: 16 MiB of room from
    // here.
    set_memory_budget(memory_in_use() + (std::size_t{16} << 20));
    std::vector<std::string> kept;
    EXPECT_THROW(kept.emplace_back(std::size_t{32} << 20, 'x'), std::bad_alloc);
    kept.emplace_back(std::size_t{8} << 20, 'x'); // what was refused was never counted
    {
        const MemoryBudgetExemption freeing;
        // 8 + 32 = 40 MiB against 16 of room: the exemption lets it through while it is in scope.
        EXPECT_NO_THROW(kept.emplace_back(std::size_t{32} << 20, 'y'));
    }
    // Even 1 MiB is refused now, as the exempted block still counts after the exemption ends.
    EXPECT_THROW(kept.emplace_back(std::size_t{1} << 20, 'z'), std::bad_alloc);
    kept.clear();
    kept.shrink_to_fit();
    EXPECT_NO_THROW(kept.emplace_back(std::size_t{8} << 20, 'x')); // freed memory counts no more
    // The budget outlives the test, so later tests in this process need the old one back.
    set_memory_budget(before);
}

TEST(MemoryBudget, DefaultIsHalfOfMemoryAtMost) {
    const std::size_t budget = default_memory_budget();
    EXPECT_GT(budget, std::size_t{0});
    const auto pages = static_cast<std::size_t>(sysconf(_SC_PHYS_PAGES));
    const auto page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_LE(budget, pages * page_size / 2);
}

} // namespace
} // namespace marrow
