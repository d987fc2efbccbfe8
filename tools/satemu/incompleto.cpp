// A SAT library whose kit left out EnviarDadosVenda: loading it must fail
// with the missing function named.
#define API extern "C" __attribute__((visibility("default")))

namespace {
char resposta[64];
}

API char* ConsultarSAT(int)
{
    resposta[0] = 0;
    return resposta;
}
