// Whether this build runs under a sanitizer whose shadow memory rules out address-space limits and
// memory figures.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVARIN_SANITIZED 1
#endif
#endif
#ifndef KELVARIN_SANITIZED
#define KELVARIN_SANITIZED 0
#endif
