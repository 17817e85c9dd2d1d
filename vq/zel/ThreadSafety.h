// Lock rules the compiler checks: clang's thread-safety attributes under short names.
//
// A lock class is marked VQ_CAPABILITY and its operations VQ_ACQUIRE / VQ_RELEASE /
// VQ_TRY_ACQUIRE; a guard that locks for a scope is VQ_SCOPED_CAPABILITY. Data names the lock that
// protects it with VQ_GUARDED_BY (VQ_PT_GUARDED_BY for what a pointer points to), and a function
// that expects its caller to hold a lock says so with VQ_REQUIRES (VQ_EXCLUDES: must not hold it).
// Built with clang and -Wthread-safety, a read or write without the lock, or a call without the
// lock a function requires, is a compile error. Under other compilers the macros are empty.
//
// The analysis does not follow a lock taken again by its holder (the recursive mutexes allow it):
// write such code so that each function takes a lock once, or take it through a VQ_REQUIRES
// helper.
#pragma once

#if defined(__clang__)
#define VQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VQ_THREAD_ANNOTATION(x)
#endif

#define VQ_CAPABILITY(name) VQ_THREAD_ANNOTATION(capability(name))
#define VQ_SCOPED_CAPABILITY VQ_THREAD_ANNOTATION(scoped_lockable)
#define VQ_GUARDED_BY(lock) VQ_THREAD_ANNOTATION(guarded_by(lock))
#define VQ_PT_GUARDED_BY(lock) VQ_THREAD_ANNOTATION(pt_guarded_by(lock))
#define VQ_ACQUIRED_BEFORE(...) VQ_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define VQ_ACQUIRED_AFTER(...) VQ_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define VQ_REQUIRES(...) VQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VQ_EXCLUDES(...) VQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VQ_ACQUIRE(...) VQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VQ_RELEASE(...) VQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VQ_TRY_ACQUIRE(...) VQ_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VQ_ASSERT_CAPABILITY(lock) VQ_THREAD_ANNOTATION(assert_capability(lock))
#define VQ_RETURN_CAPABILITY(lock) VQ_THREAD_ANNOTATION(lock_returned(lock))
// For a function whose locking the analysis cannot follow (a lock handed between functions);
// say why beside it.
#define VQ_NO_THREAD_SAFETY_ANALYSIS VQ_THREAD_ANNOTATION(no_thread_safety_analysis)
