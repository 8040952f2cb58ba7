/*
 * Counts every access request and settles an undetermined permission once, from grantOnRequest.
 */
#include "FakeMicrophoneAccess.h"

QCoro::Task<bool> FakeMicrophoneAccess::requestAccess()
{
    ++requestCount;
    if (current == Status::notDetermined)
        current = grantOnRequest ? Status::authorized : Status::denied;
    co_return current == Status::authorized;
}
