// The built-in silk background, written as an effect.
float goEnv(float decay, constant U &u) {
    return u.pad >= 0.0 ? exp(-u.pad * decay) * min(1.0, u.pad * 8.0) : 0.0;
}
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float2 w = p;
    float front = -1.2 + 1.5 * u.pad;
    float kx = 3.5 * (p.x - front);
    float k = exp(-kx * kx) * goEnv(0.6, u);
    w.y += 0.09 * k * sin(24.0 * p.x - 10.0 * u.pad);
    w.y += 0.18 * sin(1.7 * w.x + 0.25 * t) + 0.12 * fbm(1.8 * w + 0.06 * t);
    float b = sin(8.0 * w.y + 5.0 * fbm(1.4 * w + 0.07 * t) - 0.2 * t);
    float sheen = pow(0.5 + 0.5 * b, 5.0);
    float3 base = mix(u.c2.rgb, u.c1.rgb, smoothstep(0.0, 1.0, uv.y));
    float lift = 0.0;
    if (u.pad >= 0.0) {
        float lx = 3.0 * (p.x - (-1.2 + 1.5 * max(u.pad, 0.0)));
        lift = exp(-lx * lx) * goEnv(0.6, u);
    }
    float3 col = base + u.accent.rgb * sheen * (0.28 + 0.25 * u.urgency + 0.6 * lift) + u.c2.rgb * 0.25 * (0.5 + 0.5 * b);
    return float4(col, 1.0);
}
