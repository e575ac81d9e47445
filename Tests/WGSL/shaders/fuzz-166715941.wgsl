/* Found by fuzzing: /* nested block comments */, line comments // inside block comments,
   trailing commas everywhere they are allowed, and declarations with no white space between them. */
struct S{a:f32,b:vec2<f32,>,}@group(0,)@binding(0,)var<storage,read_write,>out:array<S,2,>;
fn f(x:f32,y:f32,)->f32{return x+y;}// a line comment /* that does not open a block
@compute@workgroup_size(1,1,1,)fn main(){out[0]=S(f(1.0,2.0,),vec2<f32,>(3.0,4.0,),);
/**/out[1]=out[0];
/*
*/_=f(out[1].a,out[1].b.y,);}
