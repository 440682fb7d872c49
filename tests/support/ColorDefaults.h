#pragma once
// The colour filter's module-wide defaults (InkLevel, Grayscale) outlive a test: a test that
// changes them derives its fixture from this one, which puts them back however the test ends.

#include "spool/U_EmfHelper.h"

#include <gtest/gtest.h>

namespace tw::test {

class ColorDefaultsRestored : public ::testing::Test {
protected:
    void SetUp() override
    {
        fSavedInkLevel = InkLevel;
        fSavedGrayscale = Grayscale;
    }
    void TearDown() override
    {
        InkLevel = fSavedInkLevel;
        Grayscale = fSavedGrayscale;
    }

private:
    int fSavedInkLevel = 100;
    bool fSavedGrayscale = false;
};

} // namespace tw::test
