#pragma once
// Generated jobs for tests; only tests that link twp_jobmaker include this.

#include "JobMaker.h"

#include <gtest/gtest.h>

namespace tw::test {

/// Writes a generated job of APages pages titled ATitle into ADir; its job description file.
inline QString MakeJobFile(const QString& ADir, int APages, const QString& ATitle)
{
    twp::JobOptions o;
    o.Dir = ADir;
    o.Pages = APages;
    o.Title = ATitle;
    const twp::JobResult r = twp::MakeJob(o);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    return r.JobFile;
}

} // namespace tw::test
