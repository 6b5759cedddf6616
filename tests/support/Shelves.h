// The settings of a dynamic shelf under test, and a shelf prepared with them.
#pragma once

#include <memory>

namespace OrvoTest
{
struct ShelfSettings
{
    float fs, freqHz, gain, qPoles, qZeros;
};

template <typename Shelf>
std::unique_ptr<Shelf> preparedShelf (const ShelfSettings& s)
{
    auto shelf = std::make_unique<Shelf>();
    shelf->freqHz = s.freqHz;
    shelf->qPoles = s.qPoles;
    shelf->qZeros = s.qZeros;
    shelf->gain = s.gain;
    shelf->prepare (s.fs);
    return shelf;
}
} // namespace OrvoTest
