// A display stage: `effect` keeps a height field in red, `display` shades it.
struct Wave {
    float2 centre;
    float speed;
};
float ring(Wave w, float2 p, float t) {
    return sin(length(p - w.centre) * 18.0 - t * w.speed);
}
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    Wave waves[3] = {{float2(-0.3, 0.1), 2.0}, {float2(0.3, -0.2), 3}, {float2(0, 0.3), 2.5}};
    float h = 0;
    for (int i = 0; i < 3; i++) {
        h += ring(waves[i], p, t) / float(i + 1);
    }
    float old = u.prev(uv).r;
    return float4(mix(old, h, 0.5), 0, 0, 1);
}
float4 display(float2 uv, float2 p, float t, constant U &u) {
    float h = u.prev(uv).r;
    float2 g = float2(dfdx(h), dfdy(h));
    float3 col = mix(u.c1.rgb, u.c2.rgb, 0.5 + 0.25 * h) + u.accent.rgb * pow(saturate(g.x * 4.0 + 0.5), 6.0);
    return float4(col, 1.0);
}
