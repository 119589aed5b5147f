#pragma once

// libFuzzer's set-up hook, for a target whose inputs reach the processor or the framework: the
// private home folder and the message manager exist before the first input. One file of a
// target includes this.

#include "FuzzKit.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzkit::initialiseProcess();
    return 0;
}
