// Feedback: a bright dot that circles and leaves a fading trail.
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float2 c = float2(cos(t * 1.3), sin(t * 1.7)) * 0.3;
    float d = length(p - c);
    float4 last = u.prev(uv) * (1.0 - 2.0 * u.dt);
    float3 ink = mix(u.c1.rgb, u.accent.rgb, saturate(1.0 - d * 8.0));
    return max(last, float4(ink * exp(-d * 30.0), exp(-d * 30.0)));
}
