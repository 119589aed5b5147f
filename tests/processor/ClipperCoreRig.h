#pragma once

// What the clipper core works on, owned by a test, and a core over it.

#include "ClipperCore.h"

struct ClipperCoreRig
{
    CharacterParams params;
    DriveSmoother drive;
    CharacterStage stage;
    float link = 0.0f;
    float grMax[2] = { 0.0f, 0.0f };

    ClipperCore core() { return { params, drive, stage, link, grMax }; }
};
