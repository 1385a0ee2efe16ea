float4 effect(float2 uv, float2 p, float t, constant U &u) {
    float w = sin(p.x + t);
    // return float4(w);
}
