#pragma once

namespace ovra {

// The one spring model of the project: a unit mass on a damped spring, moving from 0 to 1.
// `response` (seconds) and `dampingFraction` are one parameterisation; a perceptual `duration` and
// `bounce` are the other (bounce = 1 − dampingFraction, response = duration). The settling time is
// what a spring animation uses as its duration.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;

    friend bool operator==(const Spring&, const Spring&) = default;

    static Spring withResponse(double response, double dampingFraction) { return {response, dampingFraction}; }
    // bounce in −1…1: 0 is critically damped, above 0 overshoots, below 0 is overdamped.
    static Spring withDuration(double duration, double bounce = 0) { return {duration, 1 - bounce}; }
    // The default spring of animated changes.
    static Spring standard() { return {0.5, 0.825}; }
    static Spring bouncy() { return withDuration(0.5, 0.3); }
    static Spring snappy() { return withDuration(0.5, 0.15); }
    static Spring smooth() { return withDuration(0.5, 0); }

    double mass() const { return 1; }
    double stiffness() const;
    double damping() const;
    double bounce() const { return 1 - dampingFraction; }

    // Progress from 0 towards 1 after t seconds, starting with the given velocity (progress per second).
    double value(double t, double initialVelocity = 0) const;
    double velocity(double t, double initialVelocity = 0) const;
    // The time after which the progress stays within `epsilon` of 1 (and nearly stops).
    double settlingDuration(double epsilon = 0.001, double initialVelocity = 0) const;
    // The same, stepped through the motion every time (settlingDuration remembers recent answers).
    double steppedSettlingDuration(double epsilon = 0.001, double initialVelocity = 0) const;
};

} // namespace ovra
