#include "support/large_stack.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>
#include <utility>

// Under AddressSanitizer the code runs on a thread, which it follows exactly; a stack switched
// by swapcontext it only half follows, and says so on standard error.
#if defined(__SANITIZE_ADDRESS__)
#define MARROW_STACK_ON_THREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARROW_STACK_ON_THREAD 1
#endif
#endif

namespace marrow {

namespace {

struct Job {
    const std::function<int()>* fn;
    int result = 0;
};

void* run_job(void* arg) {
    Job* job = static_cast<Job*>(arg);
    job->result = (*job->fn)();
    return nullptr;
}

// The stack is mapped by us rather than by pthread_create: MAP_NORESERVE keeps a mapping of
// several GiB out of the commit accounting, so it neither fails on a small machine nor costs
// anything until pages are touched. The lowest page is a guard.
class StackMapping {
  public:
    explicit StackMapping(std::size_t bytes) {
        guard_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = (bytes + guard_ - 1) / guard_ * guard_ + guard_;
        void* base = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = base;
        if (mprotect(base_, guard_, PROT_NONE) != 0) {
            munmap(base_, size_);
            base_ = nullptr;
        }
    }
    ~StackMapping() {
        if (base_ != nullptr)
            munmap(base_, size_);
    }
    StackMapping(const StackMapping&) = delete;
    StackMapping& operator=(const StackMapping&) = delete;

    bool ok() const { return base_ != nullptr; }
    void* usable_base() const { return static_cast<char*>(base_) + guard_; }
    std::size_t usable_size() const { return size_ - guard_; }

  private:
    void* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t guard_ = 0;
};

bool run_on_thread(const StackMapping& stack, Job& job) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    bool started = pthread_attr_setstack(&attr, stack.usable_base(), stack.usable_size()) == 0 &&
                   pthread_create(&thread, &attr, run_job, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started)
        return false;
    pthread_join(thread, nullptr); // cannot fail for a joinable thread we own
    return true;
}

// The stack this thread has switched to, if any (see current_stack).
struct StackBounds {
    const char* low = nullptr;
    std::size_t size = 0;
};
thread_local StackBounds switched_stack;

#ifndef MARROW_STACK_ON_THREAD
// The job runs on the same thread, on the new stack: swapcontext costs two system calls where a
// thread costs a clone, a wake-up on another processor and a join, which was a sixth of the
// start-up of a small script.
struct Fiber {
    ucontext_t caller;
    ucontext_t callee;
    Job* job;
    std::exception_ptr failure;
};
thread_local Fiber* starting_fiber = nullptr;

void fiber_entry() {
    Fiber* fiber = starting_fiber;
    try {
        fiber->job->result = (*fiber->job->fn)();
    } catch (...) {
        fiber->failure = std::current_exception(); // rethrown on the caller's stack
    }
    // Returning resumes uc_link, the caller.
}

bool run_switched(const StackMapping& stack, Job& job) {
    Fiber fiber{};
    fiber.job = &job;
    if (getcontext(&fiber.callee) != 0)
        return run_on_thread(stack, job);
    fiber.callee.uc_stack.ss_sp = stack.usable_base();
    fiber.callee.uc_stack.ss_size = stack.usable_size();
    fiber.callee.uc_link = &fiber.caller;
    makecontext(&fiber.callee, fiber_entry, 0);
    const StackBounds outer = std::exchange(
        switched_stack, {static_cast<const char*>(stack.usable_base()), stack.usable_size()});
    starting_fiber = &fiber;
    const bool switched = swapcontext(&fiber.caller, &fiber.callee) == 0;
    switched_stack = outer;
    if (!switched)
        return false;
    if (fiber.failure)
        std::rethrow_exception(fiber.failure);
    return true;
}
#else
// The thread's own stack is the new one: pthread reports it.
bool run_switched(const StackMapping& stack, Job& job) {
    return run_on_thread(stack, job);
}
#endif

// The address space the process has mapped now, from /proc/self/statm; 0 when unknown.
std::size_t mapped_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The stack to ask for: the wanted size, or under an address-space limit (ulimit -v) that cannot
// hold it, a quarter of what the limit leaves free: the heap needs the rest more.
std::size_t affordable(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const std::size_t mapped = mapped_bytes();
    const auto cap = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t free_bytes = cap > mapped ? cap - mapped : 0;
    return std::min(wanted, free_bytes / 4);
}

} // namespace

bool current_stack(const char*& low, std::size_t& size) {
    if (switched_stack.low != nullptr) {
        low = switched_stack.low;
        size = switched_stack.size;
        return true;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* base = nullptr;
    const int found = pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    low = static_cast<const char*>(base);
    return found == 0;
}

int run_on_large_stack(std::size_t bytes, const std::function<int()>& fn) {
    Job job{&fn};
    // A smaller stack than wanted still beats the calling thread's: the interpreter measures the
    // stack it runs on and ends deep recursion with its usual error wherever this one ends.
    constexpr std::size_t smallest = std::size_t{16} << 20;
    for (std::size_t size = affordable(bytes); size >= smallest; size /= 2) {
        StackMapping stack(size);
        if (!stack.ok())
            continue;
        if (run_switched(stack, job))
            return job.result;
        break; // the mapping was made but not run on: a smaller one would fare no better
    }
    return fn();
}

} // namespace marrow
