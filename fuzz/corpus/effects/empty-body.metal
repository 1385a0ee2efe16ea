float4 effect(float2 uv, float2 p, float t, constant U &u) {}
