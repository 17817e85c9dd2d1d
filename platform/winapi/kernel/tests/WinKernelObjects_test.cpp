// Kernel objects, waits, threads and critical sections of the Windows-API stand-in, with real
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "winapi_sim_kernel.h"
#include "winapi_sync.h"
#include "winapi_threads.h"

namespace {

// Owns one handle.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    // A test that closes the handle itself sets h to null, so that it is not closed a second time
    // here.
    if (h != nullptr) CloseHandle(h);
  }
  // A copy would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Manual-reset events stay set after a wait and automatic ones are used up by it; events opened by
// one name are one object, which lives as long as its last handle.
TEST(WinKernelObjects, Events_ResetAsCreatedAndShareTheirName) {
  Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle automatic(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual.h, 0));
  ASSERT_TRUE(SetEvent(manual.h));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual.h, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual.h, 0));  // stays set
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(automatic.h, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(automatic.h, 0));  // taken by the first wait

  const char16_t* name = u"Global\\stand-in-test-event";
  Handle first(CreateEventW(nullptr, TRUE, FALSE, name));
  ASSERT_NE(nullptr, first.h);
  // The creator sees no error, which is how callers tell a new event from an existing one.
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  {
    Handle second(CreateEventW(nullptr, FALSE, TRUE, name));  // flags of an existing event ignored
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    // The second call asked for an event that is set at the start, yet the existing one, still
    // clear, is what it gets.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(second.h, 0));
    // Setting it through one handle is seen through the other, which proves both lead to the same
    // object.
    SetEvent(second.h);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.h, 0));
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 1, name));  // the name belongs to an event
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    // One name with two handles: the refused semaphore has added neither.
    ASSERT_EQ(1u, winapi_sim::NamedObjects().size());
    EXPECT_EQ(2u, winapi_sim::NamedObjects()[0].handles);
  }
  CloseHandle(first.h);
  // Stops the destructor from closing the handle again at the end of the test.
  first.h = nullptr;
  EXPECT_TRUE(winapi_sim::NamedObjects().empty());  // the last handle freed the name
  // The old event was left set, so a clear one here shows that a new object was made.
  Handle fresh(CreateEventW(nullptr, TRUE, FALSE, name));
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(fresh.h, 0));
}

TEST(WinKernelObjects, Waits_AnyAllTimeoutAndBadHandles) {
  Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[2] = {a.h, b.h};
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, both, FALSE, 10));
  SetEvent(b.h);
  // A wait for all that times out must take nothing. If it used up b, the endless wait below would
  // never finish.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, both, TRUE, 0));  // a is still clear
  std::thread setter([&] { SetEvent(a.h); });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, TRUE, INFINITE));
  setter.join();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(b.h, 0));  // the wait for all took b
  // Event a is manual, so the earlier wait left it set, and it is reported by its index, 0.
  EXPECT_EQ(WAIT_OBJECT_0 + 0, WaitForMultipleObjects(2, both, FALSE, 0));

  struct Case {
    const char* what;
    // Passed apart from the vector's own size, so that a count of zero can come with a valid
    // array.
    DWORD count;
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  };
  const Case cases[] = {
      {"unknown handle", 2, {a.h, reinterpret_cast<HANDLE>(0x7)}, FALSE, ERROR_INVALID_HANDLE},
      {"null handle", 1, {nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"no handles", 0, {a.h}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", 65, std::vector<HANDLE>(65, a.h), FALSE, ERROR_INVALID_PARAMETER},
      {"twice in a wait for all", 2, {a.h, a.h}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The wait is endless on purpose: bad arguments have to fail at once, not after a timeout. The
    // limit is 64 handles, which is why one case has 65.
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(c.count, c.handles.data(), c.all, INFINITE));
    EXPECT_EQ(c.error, GetLastError());
  }
  // Created set, so a wait that still reached the object would succeed instead of failing.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(closed, 0));
  EXPECT_FALSE(CloseHandle(closed));
}

TEST(WinKernelObjects, MutexesAndSemaphores_FollowWindowsOwnerAndCountRules) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  // The mutex was created owned by this thread, so this makes two acquisitions, and two releases
  // are needed below.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex.h, 0));  // the owner enters again
  std::thread other([&] {
    EXPECT_FALSE(ReleaseMutex(mutex.h));
    EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
    // Ownership belongs to the thread and not to the handle, so another thread cannot enter even
    // through the same one.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex.h, 0));
  });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_FALSE(ReleaseMutex(mutex.h));  // released as often as taken

  // A thread that ends holding the mutex abandons it; the next taker learns so once.
  std::thread holder([&] { EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex.h, INFINITE)); });
  // The join makes sure the holder has ended, still owning the mutex, before the next wait.
  holder.join();
  // Abandoned still means acquired: this thread now owns the mutex and has to release it.
  EXPECT_EQ(WAIT_ABANDONED_0, WaitForSingleObject(mutex.h, INFINITE));
  EXPECT_TRUE(ReleaseMutex(mutex.h));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex.h, 0));
  EXPECT_TRUE(ReleaseMutex(mutex.h));

  // Starts at 1 with a maximum of 2. One release brings it to 2 and reports the previous 1; the
  // next would make 3 and is refused.
  Handle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore.h, 1, &previous));
  EXPECT_EQ(1, previous);
  EXPECT_FALSE(ReleaseSemaphore(semaphore.h, 1, nullptr));
  EXPECT_EQ(ERROR_TOO_MANY_POSTS, GetLastError());
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore.h, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore.h, 0));
  // Exactly two waits got through, so the refused release left the count at 2.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore.h, 0));
  // An initial count above the maximum is invalid.
  EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 2, 1, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// Counts runs over the whole process, so a test compares it with a value taken beforehand and not
// with zero.
std::atomic<int> gRuns{0};

// Reads its exit code through argument, so the variable behind it has to live until the thread has
// ended.
unsigned WINAPI CountAndReturn(void* argument) {
  gRuns.fetch_add(1);
  return *static_cast<unsigned*>(argument);
}

// Leaves through _endthreadex, so the exit code arrives without the routine returning a value.
unsigned WINAPI EndEarly(void*) { _endthreadex(77); }

TEST(WinKernelObjects, Threads_StartSuspendedResumeAndEndWithTheirCode) {
  unsigned code = 1234;
  unsigned id = 0;
  const int before = gRuns.load();
  Handle thread(reinterpret_cast<HANDLE>(
      _beginthreadex(nullptr, 0, CountAndReturn, &code, CREATE_SUSPENDED, &id)));
  ASSERT_NE(nullptr, thread.h);
  EXPECT_NE(0u, id);
  EXPECT_NE(GetCurrentThreadId(), id);
  // Gives a thread that wrongly ignored the suspension 20 milliseconds to show itself.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread.h, 20));
  EXPECT_EQ(before, gRuns.load());  // held back until resumed
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.h, &exitCode));
  EXPECT_EQ(STILL_ACTIVE, exitCode);
  // The result is the suspend count before the call: 1 means the thread was held and now runs.
  EXPECT_EQ(1u, ResumeThread(thread.h));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.h, INFINITE));
  EXPECT_TRUE(GetExitCodeThread(thread.h, &exitCode));
  EXPECT_EQ(1234u, exitCode);
  // The handle outlives the thread, so resuming it is still valid; the count is already 0 and
  // stays there.
  EXPECT_EQ(0u, ResumeThread(thread.h));

  // A stack size of 1 is far too small for a thread and must be raised to the minimum, not
  // refused.
  Handle early(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 1, EndEarly, nullptr, 0, nullptr)));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(early.h, INFINITE));
  EXPECT_TRUE(GetExitCodeThread(early.h, &exitCode));
  EXPECT_EQ(77u, exitCode);

  // _beginthread's handle closes itself when the thread ends.
  const uint32_t open = winapi_sim::OpenHandles();
  // Static because the lambda must capture nothing in order to convert to a plain function
  // pointer.
  static std::atomic<bool> ran{false};
  // This function reports failure as all bits set, unlike _beginthreadex, which returns 0.
  ASSERT_NE(~uintptr_t{0}, _beginthread([](void*) { ran = true; }, 0, nullptr));
  while (winapi_sim::OpenHandles() != open) std::this_thread::yield();
  // The handle is closed only after the routine has returned, so the flag must be set by now.
  EXPECT_TRUE(ran.load());

  winapi_sim::FailCalls(winapi_sim::Call::kBeginThread, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(0u, _beginthreadex(nullptr, 0, CountAndReturn, &code, 0, nullptr));
  EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, GetLastError());
  EXPECT_EQ(~DWORD{0}, ResumeThread(nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(WinKernelObjects, CriticalSection_IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owner may enter again, and each entry needs its own leave, hence the two calls further
  // down.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&section)); });
  other.join();
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);

  // A plain int, so the total comes out right only if the section really excludes the other
  // threads: 4 threads times 10000 make 40000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(40000, counter);
  DeleteCriticalSection(&section);
  EXPECT_EQ(nullptr, section.lock);
}

TEST(WinKernelObjectsDeathTest, CriticalSection_LeaveByANonOwnerEndsTheProcess) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // The statement runs in a child process, whose error output must contain the text given. The
  // section in this process is untouched and is deleted normally.
  EXPECT_DEATH(LeaveCriticalSection(&section), "does not own");
  DeleteCriticalSection(&section);
}

TEST(WinKernelObjects, MutexReleases_AreRecordedWithTheirResult) {
  // Drops releases recorded by earlier tests, as the count and the indexes below rely on an empty
  // record.
  winapi_sim::ClearMutexReleases();
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  DWORD otherId = 0;
  std::thread other([&] {
    otherId = GetCurrentThreadId();
    ReleaseMutex(mutex.h);
  });
  other.join();
  // The other thread's attempt has been joined, so the order of the record is fixed: refused,
  // successful, then the null handle.
  ASSERT_TRUE(ReleaseMutex(mutex.h));
  ReleaseMutex(nullptr);
  const std::vector<winapi_sim::MutexRelease> releases = winapi_sim::MutexReleases();
  ASSERT_EQ(3u, releases.size());
  EXPECT_EQ(mutex.h, releases[0].handle);
  EXPECT_EQ(otherId, releases[0].threadId);
  EXPECT_FALSE(releases[0].result);
  EXPECT_EQ(ERROR_NOT_OWNER, releases[0].error);
  EXPECT_EQ(GetCurrentThreadId(), releases[1].threadId);
  EXPECT_TRUE(releases[1].result);
  EXPECT_EQ(0u, releases[1].error);
  // A call that finds no mutex at all is recorded too.
  EXPECT_EQ(ERROR_INVALID_HANDLE, releases[2].error);
  winapi_sim::ClearMutexReleases();
  EXPECT_TRUE(winapi_sim::MutexReleases().empty());
}

}  // namespace
