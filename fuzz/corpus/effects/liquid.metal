// The built-in liquid background, written as an effect.
float goEnv(float decay, constant U &u) {
    return u.pad >= 0.0 ? exp(-u.pad * decay) * min(1.0, u.pad * 8.0) : 0.0;
}
float goRing(float2 p, float speed, float width, constant U &u) {
    if (u.pad < 0.0) return 0.0;
    float d = length(p) - u.pad * speed;
    return exp(-d * d / (width * width)) * goEnv(1.2, u);
}
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    p *= 1.0 + 0.35 * u.urgency;
    float2 q = float2(fbm(1.6 * p + 0.05 * t), fbm(1.6 * p + float2(5.2, 1.3) - 0.04 * t));
    float2 r = float2(fbm(1.6 * p + 3.0 * q + float2(1.7, 9.2) + 0.07 * t),
                      fbm(1.6 * p + 3.0 * q + float2(8.3, 2.8) + 0.06 * t));
    float f = fbm(1.6 * p + 3.0 * r);
    float3 col = mix(u.c1.rgb, u.c2.rgb, smoothstep(0.2, 0.8, f));
    col = mix(col, u.accent.rgb, smoothstep(0.5, 1.0, length(r)) * (0.35 + 0.3 * u.urgency));
    col *= 0.7 + 0.6 * f;
    col += u.accent.rgb * (0.7 * goRing(p, 0.9, 0.12, u) + 0.6 * exp(-3.0 * length(p)) * goEnv(2.0, u));
    return float4(col, 1.0);
}
