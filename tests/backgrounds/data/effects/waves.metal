float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float w = sin(p.x * 6.0 + t * 0.6 + fbm(p * 2.0 + t * 0.05) * 4.0) * 0.5 + 0.5;
    return float4(mix(u.c1.rgb, u.c2.rgb, smoothstep(0.2, 0.8, w + p.y)) + u.accent.rgb * pow(w, 8.0) * 0.3, 1.0);
}