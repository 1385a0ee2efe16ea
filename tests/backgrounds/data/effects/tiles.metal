// Integer maths, a switch, arrays, matrices and pictures.
float3 pick(int k, constant U &u) {
    switch (k % 3) {
    case 0: return u.c1.rgb;
    case 1: return u.c2.rgb;
    default:
        return u.accent.rgb;
    }
}
float4 effect(float2 uv, float2 p, float t, constant U &u) {
    int2 cell = int2(floor(uv * 12.0));
    int k = cell.x + cell.y * 7 + int(t);
    float steps[4] = {0.25, 0.5, 0.75, 1.0};
    float2x2 m = float2x2(cos(t), sin(t), -sin(t), cos(t));
    float2 q = m * p;
    float stripe = step(0.5, fract(q.x * 4.0));
    float3 col = pick(k, u) * steps[k % 4 == 0 ? 0 : (k / 2) % 4];
    col = select(col, col * 0.8, stripe > 0.5);
    float4 picture = u.imgTiled(0, uv * 3.0) + u.img(1, uv) * 0.0;
    return float4(mix(col, picture.rgb, picture.a * 0.5), 1.0);
}
