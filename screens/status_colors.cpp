/*
 * Keeps the two fixed colour sets and mixes new ones from them. Each set is built on the first
 * call and lives until the program ends, so the returned references can be held.
 */
#include "screens/status_colors.h"

namespace kestrum {

const StatusColors &StatusColors::light()
{
    static const StatusColors colors{QColor(0x0F, 0x7A, 0x4D), QColor(0xB4, 0x38, 0x2A),
                                     QColor(0x8A, 0x5A, 0x00), QColor(0x06, 0x73, 0x9B)};
    return colors;
}

const StatusColors &StatusColors::dark()
{
    static const StatusColors colors{QColor(0x4A, 0xDE, 0x9A), QColor(0xFF, 0x8A, 0x7A),
                                     QColor(0xF2, 0xB8, 0x4B), QColor(0x5C, 0xC8, 0xF0)};
    return colors;
}

namespace {

// Linear in each channel, alpha included: red 0x0F (15) towards 0x4A (74) at t = 0.5 gives 44.5 of
// 255. t is not clamped here.
QColor blend(const QColor &from, const QColor &to, double t)
{
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

} // namespace

StatusColors StatusColors::lerp(const StatusColors *other, double t) const
{
    if (!other)
        return *this;
    return {blend(success, other->success, t), blend(danger, other->danger, t),
            blend(warning, other->warning, t), blend(info, other->info, t)};
}

} // namespace kestrum
