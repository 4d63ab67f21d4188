import { Redirect } from '../../components/navigation/Redirect';

/** Route "/open-loops": the open loops live on the memory page. */
export default function OpenLoopsPage() {
  return <Redirect to="/memory" />;
}
