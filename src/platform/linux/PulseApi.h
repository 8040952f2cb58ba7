/*
 * Declares the table of libpulse entry points that the PulseAudio code calls through.
 * TALVORI_PULSE_FUNCTIONS is an X-macro: each use passes a macro F that is applied to every
 * function name. One list can therefore generate the struct's pointer fields and any other code
 * that is written per function. Adding a libpulse call means adding its name here once. The
 * headers included above must declare that function, because the pointer's type is taken from
 * their declaration.
 */
#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

// Every libpulse function the program calls. The library is opened at run time (PulseConnection),
// so these are called through pointers whose types come from the headers the program was built
// against.
#define TALVORI_PULSE_FUNCTIONS(F)                                                                           \
    F(pa_threaded_mainloop_new)                                                                              \
    F(pa_threaded_mainloop_free)                                                                             \
    F(pa_threaded_mainloop_start)                                                                            \
    F(pa_threaded_mainloop_stop)                                                                             \
    F(pa_threaded_mainloop_lock)                                                                             \
    F(pa_threaded_mainloop_unlock)                                                                           \
    F(pa_threaded_mainloop_wait)                                                                             \
    F(pa_threaded_mainloop_signal)                                                                           \
    F(pa_threaded_mainloop_get_api)                                                                          \
    F(pa_context_new)                                                                                        \
    F(pa_context_unref)                                                                                      \
    F(pa_context_connect)                                                                                    \
    F(pa_context_disconnect)                                                                                 \
    F(pa_context_get_state)                                                                                  \
    F(pa_context_errno)                                                                                      \
    F(pa_context_set_state_callback)                                                                         \
    F(pa_context_set_subscribe_callback)                                                                     \
    F(pa_context_subscribe)                                                                                  \
    F(pa_context_get_server_info)                                                                            \
    F(pa_context_get_source_info_list)                                                                       \
    F(pa_operation_unref)                                                                                    \
    F(pa_stream_new)                                                                                         \
    F(pa_stream_unref)                                                                                       \
    F(pa_stream_connect_record)                                                                              \
    F(pa_stream_disconnect)                                                                                  \
    F(pa_stream_get_state)                                                                                   \
    F(pa_stream_set_state_callback)                                                                          \
    F(pa_stream_set_read_callback)                                                                           \
    F(pa_stream_peek)                                                                                        \
    F(pa_stream_drop)                                                                                        \
    F(pa_strerror)

// One pointer per listed function, each null until something assigns it. Code must check or fill
// every field before calling it, because a field left null is not callable.
struct PulseApi {
// Expands, for example, to `decltype(&::pa_stream_peek) pa_stream_peek = nullptr;`. Each field has
// the function's own name and exact pointer type, so a call such as pa->pa_stream_peek(...)
// type-checks like a direct call. The :: qualifier picks the global declaration from the headers
// rather than the member being declared.
#define TALVORI_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    // Applies the field macro to every name in the list, so the struct's fields match the list one
    // for one.
    TALVORI_PULSE_FUNCTIONS(TALVORI_PULSE_POINTER)
#undef TALVORI_PULSE_POINTER
};
